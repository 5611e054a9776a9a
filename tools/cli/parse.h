// The command line: a link, global options and a list of commands.
//
//   tarvel [LINK] [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...
//
// The whole line is checked before anything runs, so a usage error never
// leaves a drive half-commanded. Options come from the options table
// (cli/options.h) and the link kinds (links/link.h), commands from the
// command table (commands/command.h).
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"
#include "links/link.h"
#include "log/logger.h"
#include "trace.h"

namespace tarvel::tool {

struct Invocation {
    const CommandSpec* command;
    std::vector<std::string> args;
    // The node it talks to: its NODE argument, or the --node written before
    // it; -1 until the whole line is read (ResolveNodes).
    int node = -1;
};

struct Plan {
    LinkChoice link;
    Context context;
    std::vector<Invocation> commands;
    TrafficOptions traffic;  // --trace [FILE]
    bool quiet = false;      // --quiet: no progress
    // --log-level, --verbose: the library's log records shown from this level up.
    log::Level log_level = log::Level::Warn;
};

struct ParseOutcome {
    Plan plan;
    std::string usage_error;  // non-empty: exit 2
    std::string help;         // non-empty: print and exit 0
    bool version = false;     // --version: print it and exit 0
    std::string failure;      // non-empty: a file the line names cannot be read (exit 1)
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// Commands alone, without options (what record runs after its --).
bool ParseCommandList(const std::vector<std::string>& words, std::vector<Invocation>& out, std::string& error);

// Gives each command without a node yet its node: its NODE argument, else
// `node` (the --node before it, or the default).
void ResolveNodes(std::vector<Invocation>& commands, int node);

// The nodes the commands talk to, each once, in the order they come (with
// the commands a command runs itself, such as record's); not those of a
// command whose lines name their nodes (scan). With `named_only`, only the
// nodes of commands without a NODE argument.
std::vector<int> NodesOf(const std::vector<Invocation>& commands, bool named_only);

// "--name": an option, not a command or its argument.
bool IsOption(const std::string& word);

}  // namespace tarvel::tool
