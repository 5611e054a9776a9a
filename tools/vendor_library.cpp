#include "vendor_library.h"

#include "driver/can/vendor_load.h"

#ifndef TARVEL_TOOL_CARRIES_PCANBASIC
#  error "TARVEL_TOOL_CARRIES_PCANBASIC and TARVEL_TOOL_CARRIES_CONTROLCAN must be set to 0 or 1 by the build"
#endif

namespace tarvel::tool {

std::string VendorLibraryNote(const std::string& type) {
    namespace can = tarvel::driver::can;
    const bool pcan = type == "pcan";
    if (!pcan && type != "cxcan") return {};
    const std::string head = type + " vendor library: ";
    if (pcan ? TARVEL_TOOL_CARRIES_PCANBASIC : TARVEL_TOOL_CARRIES_CONTROLCAN) {
        return head + "carried inside the library";
    }
    // The library looks the same way when a link is created; the file found
    // here is the one it will load.
    auto library =
        platform::DynamicLibrary::LoadInstalled((pcan ? can::kPcanBasicFiles : can::kControlCanFiles).installed);
    if (!library.ok()) return head + library.error().Message();
    return head + library->FilePath() + " (installed)";
}

}  // namespace tarvel::tool
