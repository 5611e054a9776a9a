/*
 * Unpacks an object address with shifts and masks: 0x607A00 gives index 0x607A, sub-index 0 and
 * index bytes 60 7A.
 */
#include "link/util/index.h"

namespace tarvel::link::util {

SplitAddress SplitIndex(int64_t od) {
    const auto u = static_cast<uint64_t>(od);
    SplitAddress out{};
    out.index = static_cast<uint16_t>((u >> 8) & 0xFFFF);
    out.sub_index = static_cast<uint8_t>(u & 0xFF);
    out.index_bytes = {static_cast<uint8_t>((u >> 16) & 0xFF), static_cast<uint8_t>((u >> 8) & 0xFF)};
    return out;
}

}  // namespace tarvel::link::util
