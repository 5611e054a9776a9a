// Chosen by CMake while the library declares no CAN port calls.
#include "can_link.h"

namespace tarvel::tool {

Envelope OpenCanLink(CanKind, const std::string&, const std::string&) {
    Envelope env;
    env.error = "CAN links are not part of this library build";
    return env;
}

}  // namespace tarvel::tool
