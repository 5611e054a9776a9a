// The kinds of link the tool offers, one file each.
#pragma once

#include "links/link.h"

namespace tarvel::tool {

extern const LinkKind kSerialLink;  // link_serial.cpp
extern const LinkKind kPcanLink;    // link_can.cpp
extern const LinkKind kCxcanLink;   // link_can.cpp
extern const LinkKind kBleLink;     // link_ble.cpp
extern const LinkKind kSimLink;     // link_sim.cpp

}  // namespace tarvel::tool
