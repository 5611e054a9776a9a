// One of the soak's host threads: transfers on the session without pause,
// each value it gets back checked against what the drive holds.
//
// Threads 0 to 5 each own one of the drive's six integer test objects (one per
// data type): they write random values to it and read it back, and as nobody
// else writes it, a value read must be what the drive held just before or just
// after the call. Every thread also writes and reads the shared text object
// with texts that prove themselves (writer, sequence number and a body derived
// from both), and reads objects whose values never change.
#pragma once

#include <atomic>
#include <cstdint>

#include "soak/soak_link.h"
#include "soak/soak_stats.h"

namespace tarvel::soak {

struct WorkerShared {
    SoakLink& link;
    Stats& stats;
    std::atomic<bool>& stop;
    // Odd while a restart of the drive is under way; changes at its start and end.
    std::atomic<uint64_t>& restart_epoch;
};

void RunWorker(unsigned index, WorkerShared& shared, uint64_t seed);

}  // namespace tarvel::soak
