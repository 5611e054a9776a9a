// SHA-1 (FIPS 180-4), usable at compile time: the Windows Runtime derives
// the identifiers of parameterised interfaces from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvel::platform::winrt {

using Sha1Digest = std::array<uint8_t, 20>;

namespace detail {

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Takes bytes one at a time and folds each full block of 64 into the state. An object serves one
// message: Finish feeds padding into the same state, and nothing resets it.
class Sha1 {
public:
    constexpr void Update(uint8_t byte) {
        block_[fill_++] = byte;
        ++length_;
        if (fill_ == 64) Compress();
    }
    constexpr void Update(std::string_view text) {
        for (char c : text) Update(static_cast<uint8_t>(c));
    }
    constexpr Sha1Digest Finish() {
        // Taken before the padding, because Update counts padding bytes in length_ too.
        const uint64_t bits = length_ * 8;
        // The 0x80 byte and zeros run up to offset 56, leaving 8 bytes for the length. After 3
        // bytes that takes 52 zeros; after 60 bytes, 3 zeros complete the block and 56 more start
        // another.
        Update(0x80);
        while (fill_ != 56) Update(0x00);
        // Highest byte first: 40 bytes are 320 bits, 0x0140, so the last two bytes are 0x01 and
        // 0x40. The eighth byte fills the block and triggers the final Compress, so h_ is complete
        // when it is read below.
        for (int i = 7; i >= 0; --i) Update(static_cast<uint8_t>(bits >> (8 * i)));
        Sha1Digest digest{};
        for (size_t i = 0; i < 5; ++i) {
            for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        }
        return digest;
    }

private:
    constexpr void Compress() {
        uint32_t w[80]{};
        for (size_t i = 0; i < 16; ++i) {
            w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
                   uint32_t{block_[4 * i + 2]} << 8 | uint32_t{block_[4 * i + 3]};
        }
        for (size_t i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (size_t i = 0; i < 80; ++i) {
            uint32_t f = 0, k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed from the old a to e before they shift along; the sums wrap modulo 2^32, as
            // the algorithm requires.
            const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        fill_ = 0;
    }

    uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block_[64]{};
    size_t fill_ = 0;
    uint64_t length_ = 0;
};

}  // namespace detail

// The digest of `prefix` followed by `text`.
template <size_t N>
constexpr Sha1Digest Sha1Of(const std::array<uint8_t, N>& prefix, std::string_view text) {
    detail::Sha1 sha;
    // Feeding the two parts in turn gives the digest of their concatenation without a joined
    // buffer.
    for (uint8_t b : prefix) sha.Update(b);
    sha.Update(text);
    return sha.Finish();
}

constexpr Sha1Digest Sha1Of(std::string_view text) {
    detail::Sha1 sha;
    sha.Update(text);
    return sha.Finish();
}

}  // namespace tarvel::platform::winrt
