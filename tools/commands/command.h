// A command of the tool: its row in the command table (table.cpp) and what
// its body works with. A new command is a body in the file of its topic and
// a row in the table; its arguments are checked from the row before anything
// runs (cli/parse.cpp).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/args.h"

namespace tarvel::tool {

// What every command works with.
struct Context {
    // The drive the command talks to: its NODE argument, or else the --node
    // written before it (default 1, or the first of --nodes).
    int node = 1;
    // The run talks to more than one node: every line about one names it.
    bool name_nodes = false;
    // Where the link goes ("serial port /dev/ttyUSB0"), named in the failures
    // of the link and of a node on it.
    std::string link;
    bool json = false;         // --json: print each envelope as the library returned it
    int move_timeout_s = 30;   // longest wait of `move` for the target
    int scan_last = 127;       // scan's default range is 1 .. scan_last (the link's)
    // --seconds: how long ble-scan (default 5 s) and monitor (default: until
    // stopped) listen.
    std::optional<int> seconds;
    bool hex = false;  // --hex: integers in hexadecimal
    // The nodes whose axis a command of this run may have set moving and that
    // a stop of the tool has not yet brought to rest: a stop request (Ctrl-C,
    // a signal, the output closing) halts each before the tool exits.
    std::set<int> moving;
};

// Notes that the command may set the axis of ctx.node moving.
inline void MayMove(Context& ctx) { ctx.moving.insert(ctx.node); }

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
    // The command words it runs itself (record's after --); their nodes are
    // the run's too.
    std::vector<std::string> (*nested)(const std::vector<std::string>& args) = nullptr;
    // Its lines name every node they are about already (scan): they get no
    // node prefix, and the nodes it asks do not make the run one of several nodes.
    bool names_nodes = false;
    // Checks, once the link is open and before any command runs, what only
    // the drive can tell (a value against the object it becomes, which needs
    // the encoder resolution); false once it has printed why not.
    bool (*preflight)(Context& ctx, const std::vector<std::string>& args) = nullptr;
    // It talks to the bus itself (nmt, monitor): only on a CAN link, and not
    // among record's commands, beside whose reads it would run.
    bool needs_bus = false;
};

// The command table, in the order --help lists it.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

}  // namespace tarvel::tool
