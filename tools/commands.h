// The tool's commands: one per drive call, the object access calls, the
// port listing and a few sequences (enable, move, ...).
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

// What every command works with.
struct Context {
    int node = 1;            // --node: the drive of the named drive calls
    bool json = false;       // --json: print each envelope as the library returned it
    int move_timeout_s = 30; // longest wait of `move` for the target
    int scan_seconds = 5;    // --seconds: how long ble-scan listens
};

enum class ArgKind {
    Node,      // 0 .. 255
    Index,     // 0x606100 or 0x6061:00
    Type,      // a data type alias such as U16 (judged by the library)
    Integer,   // a 32-bit value; 0x... hexadecimal, up to 0xFFFFFFFF
    Text,      // any text, taken as it is
    PortType,  // serial, pcan or cxcan
};

struct ArgRule {
    const char* name;
    ArgKind kind;
    bool optional = false;
};

// Runs the command; prints its result, or its error on standard error.
// Returns false when a call failed.
using RunFn = bool (*)(Context& ctx, const std::vector<std::string>& args);

struct CommandSpec {
    const char* name;
    std::vector<ArgRule> args;
    bool needs_link;
    const char* summary;  // one line for the command list
    const char* help;     // the rest of `tarvel COMMAND --help`
    RunFn run;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

// Argument checks shared with the command-line parser; empty when fine.
std::string CheckArg(const ArgRule& arg, const std::string& value);

// Parsed forms of checked arguments.
int ParseInteger(const std::string& text);
int ParseIndex(const std::string& text);

}  // namespace tarvel::tool
