// The command line: link options, global options and a list of commands.
//
//   tarvel [LINK] [--node N] [--json] [--timeout S] COMMAND [ARGS] [COMMAND [ARGS]]...
//
// The whole line is checked before anything runs, so a usage error never
// leaves a drive half-commanded.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tarvel::tool {

struct LinkOptions {
    enum class Kind { None, Serial, Pcan, Cxcan, Sim };
    // What --sim starts: the simulator on a pseudo-terminal, or on a virtual
    // CAN bus reached through the simulated PCAN-USB or cxcan adapter.
    enum class SimBus { Serial, Pcan, Cxcan };
    Kind kind = Kind::None;
    SimBus sim = SimBus::Serial;
    std::string port;  // serial port, PCAN bus (USB0) or cxcan port (CAN1)
    int baud = 0;      // 0: the library's default
    std::string rate;  // CAN bit rate such as 500K
};

struct Invocation {
    const CommandSpec* command;
    std::vector<std::string> args;
};

struct Plan {
    LinkOptions link;
    Context context;
    std::vector<Invocation> commands;
};

struct ParseOutcome {
    Plan plan;
    std::string usage_error;  // non-empty: exit 2
    std::string help;         // non-empty: print and exit 0
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

std::string GeneralHelp();
std::string CommandHelp(const CommandSpec& command);

}  // namespace tarvel::tool
