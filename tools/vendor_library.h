// Where the vendor library of a CAN transport comes from, for `ports`.
#pragma once

#include <string>

namespace tarvel::tool {

// "pcan vendor library: /usr/lib/libpcanbasic.so (installed)", or that the
// library carries it, or why none would load; empty for other port types.
std::string VendorLibraryNote(const std::string& type);

}  // namespace tarvel::tool
