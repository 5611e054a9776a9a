// One CAN frame as it travels over the virtual CAN bus, and its datagram.
//
// The bus (see README.md beside this file): every participant sends each
// frame it puts on the bus as one UDP datagram to the hub on 127.0.0.1:PORT;
// the hub forwards it to every other participant it has heard from. A frame
// datagram is 16 bytes:
//   bytes 0-3   identifier, unsigned little-endian; bit 31 set for a 29-bit identifier
//   byte  4     data length, 0..8
//   byte  5     flags: bit 0 remote frame; the other bits zero
//   bytes 6-7   zero
//   bytes 8-15  data; the bytes beyond the length zero
// An empty datagram carries no frame: it only tells the hub its sender. The
// three bytes "bye" tell the hub that their sender leaves the bus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvel::sim::canbus {

inline constexpr size_t kDatagramBytes = 16;
inline constexpr uint32_t kExtendedFlag = 0x80000000u;
inline constexpr uint32_t kMaxStandardId = 0x7FF;
inline constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

struct Frame {
    uint32_t id = 0;        // 11-bit, or 29-bit when extended
    bool extended = false;  // 29-bit identifier
    bool remote = false;    // remote frame: a length but no data
    uint8_t length = 0;     // 0..8
    std::array<uint8_t, 8> data{};

    friend bool operator==(const Frame&, const Frame&) = default;
};

// The 16-byte datagram of a frame; data beyond `length` goes out as zero.
// The frame must be valid (identifier in range, length at most 8).
std::array<uint8_t, kDatagramBytes> EncodeFrame(const Frame& frame);

// The frame of a datagram; nullopt unless it is exactly 16 bytes laid out as
// above (identifier in its range, length 0..8, zero where zero belongs).
std::optional<Frame> DecodeFrame(std::span<const uint8_t> datagram);

// The datagram a participant leaving the bus sends: the hub forgets it at once.
inline constexpr std::array<uint8_t, 3> kGoodbye{'b', 'y', 'e'};
bool IsGoodbye(std::span<const uint8_t> datagram);

// A frame with the given identifier and data (standard, data frame).
Frame DataFrame(uint32_t id, std::span<const uint8_t> data);

}  // namespace tarvel::sim::canbus
