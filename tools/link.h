// The open link of one run of the tool: opened before the first command that
// needs it, closed (and the simulator stopped) when the run ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "sim_process.h"

namespace tarvel::tool {

class Link {
public:
    ~Link();  // close_session, then the simulator processes stop, last started first

    // Opens the link the options name; on failure returns null and sets
    // `error`, and `envelope` when a library call failed.
    static std::unique_ptr<Link> Open(const LinkOptions& options, int node, std::string& error,
                                      std::string& envelope);

private:
    Link() = default;
    // Starts the simulator --sim names and sets the hub for the simulated
    // vendor libraries; on success `serial_port` is the pty for SimBus::Serial.
    bool StartSim(LinkOptions::SimBus bus, int node, std::string& serial_port, std::string& error);

    std::vector<std::unique_ptr<SimProcess>> sims;
    std::shared_ptr<void> sim_ble;  // --sim=ble: the drive and its peripheral, in this process
};

}  // namespace tarvel::tool
