// The GUID record of the Bluetooth LE platform layer, with the field layout
// the Windows Runtime uses for attribute UUIDs: a 32-bit field, two 16-bit
// fields and eight bytes, each field in its natural (host) byte order.
#pragma once

#include <array>
#include <cstdint>

namespace tarvel::platform::ble {

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

// The GUID of a UUID given as its 16 bytes in text order (most significant first).
constexpr Guid GuidFromBytes(const std::array<uint8_t, 16>& b) {
    Guid g;
    g.Data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (size_t i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

// The GUID of a 16-bit attribute number on the Bluetooth base UUID
// (0000xxxx-0000-1000-8000-00805f9b34fb).
constexpr Guid Guid16(uint16_t number) {
    return Guid{number, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}};
}

}  // namespace tarvel::platform::ble
