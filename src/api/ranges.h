// The ranges of the addresses a host passes: node numbers and packed object
// addresses. A value outside them would not reach the object asked for: the
// frame keeps only the low bits, so node 257 is node 1 on RS-232, and on CAN
// the identifier 0x600 + node lands on other services of the bus (NMT, SYNC,
// heartbeats, LSS).
#pragma once

#include <cstdint>

#include "base/error.h"

namespace tarvel::api {

// Where a link carries the node number, which fixes the numbers it can address.
enum class NodeField {
    kNodeByte,  // RS-232, Bluetooth LE: the node byte of the frame, 0 ... 255
    kCanId,     // CAN: the SDO identifiers 0x600 + N and 0x580 + N, N = 1 ... 127
};

// Empty when `node` fits `field`; else that field's "node out of range" error.
Error CheckNode(NodeField field, int64_t node);

// Empty when `od` (index * 256 + sub-index) holds a 16-bit index and an 8-bit
// sub-index, that is 0 ... 0xFFFFFF; else "index out of range, ...".
Error CheckObjectAddress(int64_t od);

}  // namespace tarvel::api
