// The link of one run of the tool: chosen on the command line by one of the
// link kinds (link_kinds.h), opened before the first command that needs it,
// closed (and any simulator stopped) when the run ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "envelope.h"
#include "sim_process.h"

namespace tarvel::tool {

struct LinkKind;

// What the command line chose.
struct LinkChoice {
    const LinkKind* kind = nullptr;
    std::string value;           // the option's value: a port or bus name, or --sim's "=BUS"
    int baud = 0;                // --baud; 0: the library's default
    std::string rate;            // --rate, a CAN bit rate such as 500K
    std::vector<int> sim_nodes;  // --nodes: the simulated drives; empty: those the commands talk to
    std::vector<int> command_nodes;  // the nodes of the commands (by --node), for --sim without --nodes
    std::string sim_fault;       // --fault CODE: the simulated drives start in Fault
    std::string sim_eds;         // --eds FILE: the simulated drives are the drive it describes
    int ble_timeout_s = 0;       // --ble-timeout: how long an unseen drive is looked for; 0: the library's 10 s
    bool quiet = false;          // --quiet: no note of where a simulated CAN bus is
};

class Link {
public:
    ~Link();  // close_session, then the simulator processes stop, last started first

    // Opens the link `choice` names; on failure returns null and sets
    // `error`, and `envelope` when a library call failed.
    static std::unique_ptr<Link> Open(const LinkChoice& choice, std::string& error, std::string& envelope);

    // Where the link goes, in words: "serial port /dev/ttyUSB0".
    const std::string& Description() const { return description; }
    void Describe(std::string text) { description = std::move(text); }

    // Keeps a simulator process running until the link closes.
    const SimProcess& Keep(std::unique_ptr<SimProcess> process);
    // Keeps a simulator of this process (--sim=ble) until the link has closed.
    void Keep(std::shared_ptr<void> in_process) { sim_ble = std::move(in_process); }

private:
    Link() = default;
    std::string description;
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::shared_ptr<void> sim_ble;  // --sim=ble: the drive and its peripheral, in this process
};

// One kind of link: an option of the command line and how it opens. A new
// kind is a file defining one of these (with designated initialisers) and a
// line in LinkKinds(); its options are read by cli/options.cpp.
struct LinkKind {
    const char* option;            // "--serial"
    const char* value_name = "";   // "PORT"; empty: a flag, which may take "=VALUE"
    const char* help = "";         // its lines of --help, each starting "  --option"
    bool needs_rate = false;  // takes --rate and needs it
    bool takes_baud = false;  // takes --baud
    bool simulated = false;   // takes --nodes and --fault
    int scan_last = 127;      // scan's default range is 1 .. scan_last
    // The choice as a whole, checked before anything runs: a usage error or empty.
    std::string (*check)(const LinkChoice& choice) = nullptr;
    // Opens the session; simulators it starts go into `link`, and it says
    // there where the link goes. A failure that is no library call's has an
    // empty envelope text and its error set.
    Envelope (*open)(const LinkChoice& choice, Link& link) = nullptr;
    // Where the link goes, before it is open (for a failure to open it).
    std::string (*describe)(const LinkChoice& choice) = nullptr;
    // A CAN link's channel, as a bus log names it ("USB0", "CAN1"); empty for
    // a link of another kind.
    std::string (*can_channel)(const LinkChoice& choice) = nullptr;
};

// The channel of a CAN link ("USB0"), or empty when the choice is none.
std::string CanChannel(const LinkChoice& choice);

// The drives --sim simulates: --nodes, else those the commands talk to, else node 1.
std::vector<int> SimulatedNodes(const LinkChoice& choice);

const std::vector<const LinkKind*>& LinkKinds();
const LinkKind* FindLinkKind(const std::string& option);

// The failure envelope of something other than a library call.
Envelope ToolFailure(std::string error);

}  // namespace tarvel::tool
