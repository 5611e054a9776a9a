#pragma once

#include <cstdint>
#include <span>

namespace tarvel::link::handler {

// Two's complement of the byte sum modulo 256: a frame with its checksum sums to 0.
uint8_t getCHK(std::span<const uint8_t> bytes);

}  // namespace tarvel::link::handler
