// Faults the simulated drive can be told to show, so that tests can drive the
// host library into its error paths. One description for every transport: the
// serial framing (RS-232 pty, Bluetooth LE) applies all of them; a CAN transport
// applies those that make sense for 8-byte frames (delay, silence, aborts, ...).
//
// Set them at run time with Drive::SetFaults / Drive::ClearFaults, or at start
// with the command-line options of tarvel-drive-sim (shown beside each field).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace tarvel::sim {

struct Faults {
    // ---- per answer: shape or suppress the answer to each request ----
    std::chrono::milliseconds answer_delay{0};  // --delay-ms N: wait before the first answer byte
    bool silent = false;                        // --silent: the request is served but its answer is lost
    // --split 4,6: the answer leaves in pieces of these sizes (the rest in a last
    // piece), with split_pause between the pieces.
    std::vector<size_t> split;
    std::chrono::milliseconds split_pause{50};  // --split-pause-ms N
    std::vector<uint8_t> extra_bytes;           // --extra N: N bytes (0xEE) appended to every answer
    bool bad_checksum = false;                  // --bad-checksum: the checksum byte is off by one
    bool wrong_node = false;                    // --wrong-node: node byte + 1, checksum made to match
    size_t garbage = 0;                         // --garbage N: N bytes that are no frame replace the answer
    unsigned repeat = 0;                        // --repeat N: the answer goes out 1 + N times in a burst
    // --count N: the per-answer faults above hold for the next N answers only and
    // then clear themselves; 0 keeps them until cleared.
    unsigned count = 0;

    // ---- persistent until cleared ----
    // --abort 0x606100=0x06020000 (repeatable): every request that opens a
    // transfer on that object (index * 256 + sub-index) is answered with that abort code.
    std::map<uint32_t, uint32_t> aborts;
    // --stream: the link carries bytes without pause (never falls silent),
    // besides the answers, until cleared.
    bool stream = false;
    // --ignore-halt: controlword bit 8 (halt) has no effect, as on a drive that
    // does not implement it, so that a host's fall-back to quick stop shows.
    bool ignore_halt = false;

    bool ShapesAnswers() const {
        return answer_delay.count() > 0 || silent || !split.empty() || !extra_bytes.empty() || bad_checksum ||
               wrong_node || garbage > 0 || repeat > 0;
    }
    // Drops the per-answer faults, keeps aborts, stream and ignore_halt.
    void ClearAnswerFaults() {
        Faults kept;
        kept.aborts = std::move(aborts);
        kept.stream = stream;
        kept.ignore_halt = ignore_halt;
        *this = std::move(kept);
    }
};

}  // namespace tarvel::sim
