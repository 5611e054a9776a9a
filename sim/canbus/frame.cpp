/*
 * Translates frames to and from the bus datagram. Encoding clamps the length and zeroes unused
 * bytes, while decoding refuses whatever encoding a valid frame would not produce, so the two must
 * change together.
 */
#include "canbus/frame.h"

#include <algorithm>

namespace tarvel::sim::canbus {

std::array<uint8_t, kDatagramBytes> EncodeFrame(const Frame& frame) {
    std::array<uint8_t, kDatagramBytes> d{};
    const uint32_t id = frame.id | (frame.extended ? kExtendedFlag : 0u);
    // Lowest byte first: standard identifier 0x605 becomes 05 06 00 00, and the extended flag ends
    // up as the top bit of d[3].
    for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
    const uint8_t length = std::min<uint8_t>(frame.length, 8);
    d[4] = length;
    d[5] = frame.remote ? 1 : 0;
    if (!frame.remote) std::copy_n(frame.data.begin(), length, d.begin() + 8);
    return d;
}

std::optional<Frame> DecodeFrame(std::span<const uint8_t> d) {
    if (d.size() != kDatagramBytes) return std::nullopt;
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= uint32_t{d[static_cast<size_t>(i)]} << (8 * i);
    Frame f;
    f.extended = (raw & kExtendedFlag) != 0;
    f.id = raw & ~kExtendedFlag;
    f.length = d[4];
    f.remote = (d[5] & 1) != 0;
    // Only bit 31 was masked off, so stray bits 29 and 30 are still in the id and fail here, as
    // does a standard id of 0x800.
    if (f.id > (f.extended ? kMaxExtendedId : kMaxStandardId)) return std::nullopt;
    if (f.length > 8 || (d[5] & ~1u) != 0 || d[6] != 0 || d[7] != 0) return std::nullopt;
    // A remote frame may state a length of 8 yet carries nothing, so all its data bytes must be
    // zero.
    const size_t carried = f.remote ? 0 : f.length;
    for (size_t i = carried; i < 8; ++i) {
        if (d[8 + i] != 0) return std::nullopt;
    }
    std::copy_n(d.begin() + 8, carried, f.data.begin());
    return f;
}

bool IsGoodbye(std::span<const uint8_t> datagram) {
    return std::equal(datagram.begin(), datagram.end(), kGoodbye.begin(), kGoodbye.end());
}

Frame DataFrame(uint32_t id, std::span<const uint8_t> data) {
    Frame f;
    f.id = id;
    // Data beyond 8 bytes is cut off.
    f.length = static_cast<uint8_t>(std::min<size_t>(data.size(), 8));
    std::copy_n(data.begin(), f.length, f.data.begin());
    return f;
}

}  // namespace tarvel::sim::canbus
