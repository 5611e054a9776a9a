// The built-in drive simulator as a child process on a pseudo-terminal.
#pragma once

#include <memory>
#include <string>

namespace tarvel::tool {

class SimProcess {
public:
    virtual ~SimProcess() = default;  // stops the simulator
    // The serial port to open: the simulator's end of the pseudo-terminal.
    virtual const std::string& PortPath() const = 0;
};

struct SimStart {
    std::unique_ptr<SimProcess> process;  // null on failure
    std::string error;
};

// Starts tarvel-drive-sim for drive `node` and waits (bounded) until it has
// printed the path of its pseudo-terminal.
SimStart StartSim(int node);

}  // namespace tarvel::tool
