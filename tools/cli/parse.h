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
#include "trace.h"

namespace tarvel::tool {

struct Invocation {
    const CommandSpec* command;
    std::vector<std::string> args;
};

struct Plan {
    LinkChoice link;
    Context context;
    std::vector<Invocation> commands;
    TrafficOptions traffic;  // --trace [FILE]
    bool quiet = false;      // --quiet: no progress
};

struct ParseOutcome {
    Plan plan;
    std::string usage_error;  // non-empty: exit 2
    std::string help;         // non-empty: print and exit 0
    bool version = false;     // --version: print it and exit 0
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// Commands alone, without options (what record runs after its --).
bool ParseCommandList(const std::vector<std::string>& words, std::vector<Invocation>& out, std::string& error);

// "--name": an option, not a command or its argument.
bool IsOption(const std::string& word);

}  // namespace tarvel::tool
