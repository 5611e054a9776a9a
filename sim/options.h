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
    std::vector<uint8_t> nodes;     // --nodes 1,2,5: several drives; empty: the one drive --node names
    std::optional<uint16_t> fault;  // --fault CODE: the drive starts in Fault with this error code
    bool commands = false;          // read fault commands from standard input
    std::optional<double> torque_nm;
    std::string eds;        // --eds FILE: the dictionary from this EDS or DCF
    std::string write_eds;  // --write-eds FILE: write the built-in drive's EDS there, serve nothing
    Faults faults;
    std::vector<std::string> transports;                   // chosen, in command-line order
    std::map<std::string, std::string> transport_options;  // name -> value ("" for flags)
};

// The node numbers of the simulated drives, in the order given.
std::vector<uint8_t> DriveNodes(const Options& options);

// `args` excludes the program name. False with `error` on a usage error.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<Transport>& transports, Options& out,
                  std::string& error);
// Fault options only, as on the command line; starts from no faults.
bool ParseFaults(const std::vector<std::string>& args, Faults& out, std::string& error);
// A CiA 301 error code, 0..0xFFFF, decimal or 0x hexadecimal.
std::optional<uint16_t> ParseErrorCode(const std::string& text);
// An object address as 0x606100 (index * 256 + sub-index) or 0x6061:00.
std::optional<uint32_t> ParseOd(const std::string& text);

std::string Usage(const std::vector<Transport>& transports);

}  // namespace tarvel::sim
