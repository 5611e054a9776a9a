// Opening a CAN link through the library's CAN port calls.
#pragma once

#include <string>

#include "envelope.h"

namespace tarvel::tool {

enum class CanKind { Pcan, Cxcan };

Envelope OpenCanLink(CanKind kind, const std::string& port, const std::string& rate);

// "PCAN-USB USB0 at 500K".
std::string CanLinkText(CanKind kind, const std::string& port, const std::string& rate);

}  // namespace tarvel::tool
