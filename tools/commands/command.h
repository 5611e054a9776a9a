// A command of the tool: its row in the command table (table.cpp) and what
// its body works with. A new command is a body in the file of its topic and
// a row in the table; its arguments are checked from the row before anything
// runs (cli/parse.cpp).
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"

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

// Runs the command; prints its result, or its error on standard error.
// Returns false when a call failed or the user asked to stop.
using RunFn = bool (*)(Context& ctx, const std::vector<std::string>& args);
// Checks the words of a command beyond their kinds; empty when fine.
using CheckFn = std::string (*)(const std::vector<std::string>& args);

// One row of the command table; written with designated initialisers, so
// that a new field needs no change to the rows that keep its default.
struct CommandSpec {
    const char* name;
    std::vector<ArgRule> args = {};
    bool needs_link = true;
    const char* summary = "";  // one line for the command list
    const char* help = "";     // the rest of `tarvel COMMAND --help`
    RunFn run = nullptr;
    // Takes every word after it (watch, record); `args` then only names them
    // for the usage line and `check` judges them.
    bool rest_of_line = false;
    CheckFn check = nullptr;
};

// The command table, in the order --help lists it.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

}  // namespace tarvel::tool
