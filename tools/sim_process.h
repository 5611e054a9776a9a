// tarvel-drive-sim as a child process of the tool (and of the CAN benchmark):
// the serial simulator on a pseudo-terminal, or a hub of the virtual CAN bus
// and a drive on it, each its own process.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvel::tool {

class SimProcess {
public:
    virtual ~SimProcess() = default;  // stops the simulator
    // The last word of the first line the simulator printed once serving:
    // the path of its pseudo-terminal, or the address of the hub it runs or joined.
    virtual const std::string& Address() const = 0;
};

struct SimStart {
    std::unique_ptr<SimProcess> process;  // null on failure
    std::string error;
};

// Starts tarvel-drive-sim with `options` (e.g. {"--serial", "--node", "1"})
// and waits (bounded) until it has printed its first line. The simulator runs
// in a process group of its own, so that a Ctrl-C at the terminal reaches
// the tool alone, which still needs the drive to bring the axis to rest.
SimStart StartSimProcess(const std::vector<std::string>& options);

// Names the hub of the virtual CAN bus to the simulated vendor libraries of
// the test variant, which read TARVEL_SIM_CAN_HUB from the environment of the
// process that loads them when a channel opens. False with `error` when the
// environment cannot be changed.
bool SetSimCanHub(const std::string& address, std::string& error);

// Why the simulator cannot serve a serial link here, or null when it can.
const char* SerialSimUnavailable();

}  // namespace tarvel::tool
