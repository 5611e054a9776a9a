// The test and demo variant's platform: one simulated stack for the process.
#include "platform/sim/ble_sim.h"

namespace tarvel::platform {

sim::SimPlatform& sim::ProcessPlatform() {
    static SimPlatform platform;
    return platform;
}

std::shared_ptr<ble::Platform> ble::NewPlatform() {
    // Not owned: the process-wide instance outlives every user of the platform.
    return std::shared_ptr<ble::Platform>(std::shared_ptr<ble::Platform>(), &sim::ProcessPlatform());
}

}  // namespace tarvel::platform
