// The options table: every option of the command line but the link options
// (links/link.h), with the value it takes, its lines in --help and what it
// sets. A new option is a row here and, if it belongs to some links only, a
// rule in CheckLinkOptions.
#pragma once

#include <string>
#include <vector>

#include "cli/parse.h"

namespace tarvel::tool {

// The state of the parse that options change.
struct ParseState {
    ParseOutcome outcome;
    // The --node in effect for the commands that follow; -1 before the first.
    int node = -1;
    // That --node as written, while no command has followed it yet.
    std::string node_waiting;
    std::vector<int> node_options;  // every --node, in order
    bool done = false;  // --help or --version: nothing more is read
    bool eds_given = false;
};

enum class OptionValue {
    None,         // a flag: --json (--json=x is an unknown option)
    Required,     // --node N or --node=N
    Optional,     // --trace [FILE]: the next word unless it is a command, an option or "help"
    AfterEquals,  // --help[=...]: a value only after '=', ignored or optional
};

// The value as the command line gave it.
struct OptionWord {
    std::string value;         // empty when none was given
    bool with_equals = false;  // written as --name=value
};

// Applies an option; a usage error, or empty.
using ApplyFn = std::string (*)(ParseState& state, const OptionWord& word);

struct OptionSpec {
    const char* name;
    OptionValue value = OptionValue::None;
    // What a Required value is: "--node needs a number".
    const char* missing = "";
    // Its lines under "Options:" in --help; empty for the options described
    // with their link (--baud, --rate, --nodes, --fault, --ble-timeout).
    const char* help = "";
    ApplyFn apply = nullptr;
};

// The options table, in the order --help lists them.
const std::vector<OptionSpec>& Options();
const OptionSpec* FindOption(const std::string& name);

// Reads the option at args[i] (a row of the table or a link option such as
// --serial PORT) and its value, leaving i on the last word it took. A usage
// error, or empty.
std::string ReadOption(ParseState& state, const std::vector<std::string>& args, size_t& i);

// After the whole line: the options that belong to some links only, and the
// link's own check. A usage error, or empty.
std::string CheckLinkOptions(const Plan& plan);

}  // namespace tarvel::tool
