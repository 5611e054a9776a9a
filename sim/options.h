// Command line of tarvel-drive-sim, and the fault options it shares with the
// lines of --commands. Parsing only; main.cpp acts on the result.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "transport.h"

namespace tarvel::sim {

struct Options {
    bool help = false;
    uint8_t node = 1;
    bool commands = false;  // read fault commands from standard input
    std::optional<double> torque_nm;
    Faults faults;
    std::vector<std::string> transports;                 // chosen, in command-line order
    std::map<std::string, std::string> transport_options;  // name -> value ("" for flags)
};

// `args` excludes the program name. False with `error` on a usage error.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<Transport>& transports, Options& out,
                  std::string& error);
// Fault options only, as on the command line; starts from no faults.
bool ParseFaults(const std::vector<std::string>& args, Faults& out, std::string& error);
// An object address as 0x606100 (index * 256 + sub-index) or 0x6061:00.
std::optional<uint32_t> ParseOd(const std::string& text);

std::string Usage(const std::vector<Transport>& transports);

}  // namespace tarvel::sim
