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
    enum class Kind { None, Serial, Pcan, Cxcan, Ble, Sim };
    // What --sim starts: the simulator on a pseudo-terminal, on a virtual
    // CAN bus reached through the simulated PCAN-USB or cxcan adapter, or as
    // a peripheral on the simulated Bluetooth LE stack.
    enum class SimBus { Serial, Pcan, Cxcan, Ble };
    Kind kind = Kind::None;
    SimBus sim = SimBus::Serial;
    std::string port;  // serial port, PCAN bus (USB0), cxcan port (CAN1) or Bluetooth LE address
    int baud = 0;      // 0: the library's default
    std::string rate;  // CAN bit rate such as 500K
    int ble_timeout_s = 0;  // --ble-timeout: how long an unseen drive is looked for; 0 the default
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
