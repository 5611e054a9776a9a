// The drive's side of the 10-byte framing used on RS-232 and Bluetooth LE:
//   node byte, 8 SDO bytes, checksum (two's complement of the sum of the 9 bytes
//   before it, so a whole frame sums to 0 modulo 256).
// Bytes come in as the link delivers them (any pieces); answers go out as
// pieces, each to be sent after its pause, so that delay and split faults are
// the transport's plain sleep-and-write.
//
// Resynchronisation: a frame is taken at the front of the received bytes only
// if its checksum is good. A good frame for another node is consumed silently
// (not ours to answer); anything else drops one byte and the search goes on, so
// leading garbage or a torn frame costs at most the bytes before the next good
// frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "drive.h"

namespace tarvel::sim {

inline constexpr size_t kSerialFrameBytes = 10;
using SerialFrame = std::array<uint8_t, kSerialFrameBytes>;

// Two's complement of the byte sum modulo 256.
uint8_t Checksum(std::span<const uint8_t> bytes);
SerialFrame MakeSerialFrame(uint8_t node, const SdoFrame& sdo);

struct Piece {
    std::chrono::milliseconds pause{0};  // wait this long before sending `bytes`
    std::vector<uint8_t> bytes;
};

class SerialFraming {
public:
    // How often a never-silent stream sends its next chunk, and the chunk.
    static constexpr std::chrono::milliseconds kStreamPeriod{5};
    static constexpr uint8_t kStreamByte = 0xA5;  // ten of them never sum to a good frame

    explicit SerialFraming(Drive& drive) : drive_(drive) {}

    // Takes received bytes; returns the answer pieces to send, in order.
    std::vector<Piece> Feed(std::span<const uint8_t> bytes);
    // The chunk of the never-silent stream to send now; empty when the fault is off.
    std::vector<uint8_t> StreamChunk() const;
    // Bytes received but not yet part of a frame.
    size_t Pending() const { return buffer_.size(); }

private:
    void Answer(const SerialFrame& request, std::vector<Piece>& out);
    std::vector<uint8_t> Garbage(size_t count);

    Drive& drive_;
    std::vector<uint8_t> buffer_;
    uint32_t garbage_seed_ = 0x2545F491;
};

}  // namespace tarvel::sim
