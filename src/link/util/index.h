// The packed object address od = index * 256 + sub-index.
#pragma once

#include <array>
#include <cstdint>

namespace tarvel::link::util {

struct SplitAddress {
    uint16_t index;
    uint8_t sub_index;
    // The index as two bytes, most significant first, as a command carries it.
    std::array<uint8_t, 2> index_bytes;
};

SplitAddress SplitIndex(int64_t od);

}  // namespace tarvel::link::util
