// The tool's commands: one per drive call, the object access calls, the
// port listing, a few sequences (enable, move, halt, ...) and the tools of
// a commissioning engineer (watch, record, plot, scan).
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

// What every command works with.
struct Context {
    int node = 1;              // --node: the drive of the named drive calls
    bool json = false;         // --json: print each envelope as the library returned it
    int move_timeout_s = 30;   // longest wait of `move` for the target
    int scan_last = 127;       // scan's default range is 1 .. scan_last (the link's)
    int ble_scan_seconds = 5;  // --seconds: how long ble-scan listens
    // Set once a command of this run may have set the axis moving: a stop
    // request then brings it to rest before the tool exits.
    bool axis_commanded = false;
    bool axis_stopped = false;  // that has been done
};

enum class ArgKind {
    Node,       // 0 .. 255
    Index,      // 0x606100 or 0x6061:00
    Type,       // a data type alias such as U16 (judged by the library)
    Integer,    // a 32-bit value; 0x... hexadecimal, up to 0xFFFFFFFF
    I8,         // an 8-bit signed value
    I16,        // a 16-bit signed value
    U16,        // a 16-bit unsigned value, such as a controlword
    Text,       // any text, taken as it is
    PortType,   // serial, pcan or cxcan
    NodeRange,  // FROM-TO, two node numbers
    Literal,    // exactly the rule's name, such as -o
};

struct ArgRule {
    const char* name;
    ArgKind kind;
    bool optional = false;
};

// Runs the command; prints its result, or its error on standard error.
// Returns false when a call failed or the user asked to stop.
using RunFn = bool (*)(Context& ctx, const std::vector<std::string>& args);
// Checks the words of a command that takes the rest of the line; empty when fine.
using CheckFn = std::string (*)(const std::vector<std::string>& args);

struct CommandSpec {
    const char* name;
    std::vector<ArgRule> args;
    bool needs_link;
    const char* summary;  // one line for the command list
    const char* help;     // the rest of `tarvel COMMAND --help`
    RunFn run;
    // Takes every word after it (watch, record); `args` then only names them
    // for the usage line and `check` judges them.
    bool rest_of_line = false;
    CheckFn check = nullptr;
};

const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

// Argument checks shared with the command-line parser; empty when fine.
std::string CheckArg(const ArgRule& arg, const std::string& value);

// Parsed forms of checked arguments.
int ParseInteger(const std::string& text);
int ParseIndex(const std::string& text);
// Decimal, or hexadecimal after 0x; an optional leading minus. False when
// the text is no number or lies outside min .. max.
bool ParseNumber(std::string text, int64_t min, int64_t max, int64_t& out);
std::string IndexText(int od);

// Prints a failed call's error in words on standard error.
void PrintError(const std::string& error);

}  // namespace tarvel::tool
