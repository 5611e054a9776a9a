/*
 * Computes the checksum byte for outgoing frames and for checking answers.
 */
#include "link/handler/chk.h"

namespace tarvel::link::handler {

namespace {
// Sum 0x61 gives 0x9F; sum 0 gives 0.
uint8_t complementHex(unsigned sum) { return static_cast<uint8_t>((256 - (sum % 256)) % 256); }
}  // namespace

uint8_t getCHK(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum = (sum + b) % 256;
    return complementHex(sum);
}

}  // namespace tarvel::link::handler
