// Bluetooth device addresses.
//
// MAC holds the 48-bit address with byte 0 the least significant; the text
// form shows byte 5 first ("01:23:45:67:89:AB" is held as AB 89 67 45 23 01)
// and the binary form is the stored order, byte 0 first. MACAddress adds
// whether the address is a random device address; Address names a peer and
// adds nothing. Text and binary forms carry the six bytes only, never the
// random flag.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tarvel::bluetooth {

struct MAC {
    std::array<uint8_t, 6> bytes{};

    // 17 characters, upper case, byte 5 first: "01:23:45:67:89:AB".
    std::string String() const;
    std::vector<uint8_t> MarshalText() const;
    // The six bytes, byte 0 first.
    std::vector<uint8_t> MarshalBinary() const;
    // Exactly twelve digits 0-9 or A-F (upper case only), first digit = high
    // nibble of byte 5; ':' may stand anywhere, any number of times. Any other
    // text fails with "bluetooth: failed to parse MAC address", after which the
    // address is not to be used.
    Error UnmarshalText(std::span<const uint8_t> text);
    Error UnmarshalText(std::string_view text);
    // Exactly 6 bytes, else "bluetooth: failed to unmarshal the binary MAC
    // address" and the address is left unchanged.
    Error UnmarshalBinary(std::span<const uint8_t> data);

    // The integer form the platform passes: byte 0 + byte 1 * 256 + ... + byte 5 * 256^5.
    uint64_t Integer() const;
    // Bytes from the integer form; bits above the 48th are ignored.
    static MAC FromInteger(uint64_t value);

    friend bool operator==(const MAC&, const MAC&) = default;
};

// The address parser of the text form, starting from a zero address.
Result<MAC> ParseMAC(std::string_view text);

struct MACAddress : MAC {
    bool isRandom = false;

    bool IsRandom() const { return isRandom; }
    void SetRandom(bool random) { isRandom = random; }

    friend bool operator==(const MACAddress&, const MACAddress&) = default;
};

struct Address : MACAddress {
    // The address of an integer form, isRandom false.
    static Address FromInteger(uint64_t value);

    friend bool operator==(const Address&, const Address&) = default;
};

}  // namespace tarvel::bluetooth
