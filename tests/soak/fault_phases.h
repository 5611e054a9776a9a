// The faults a soak switches through while its workers run: each phase holds
// for a while, then the drive is cleared and the next one starts; the list
// repeats until the run ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "soak/soak_link.h"
#include "soak/soak_stats.h"

namespace tarvel::soak {

struct PhaseShared {
    SoakLink& link;
    Stats& stats;
    std::atomic<bool>& stop;
    std::atomic<uint64_t>& restart_epoch;
};

// Runs the phases until `stop`, each for `phase`; returns the number of phases run.
unsigned RunFaultPhases(PhaseShared& shared, std::chrono::milliseconds phase);

}  // namespace tarvel::soak
