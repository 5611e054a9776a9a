// Bringing a vendor library into the process. When this library carries the
// vendor's file: read the embedded image, put it into the private
// vendor-file directory, and load exactly those bytes. When it carries none:
// load the library installed on the system, from the system's own places
// only. Each binding reports the failing step in its own words, so the step
// is returned beside the cause.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::can {

// One vendor library under its names.
struct VendorFiles {
    std::string_view resource;         // the embedded name, "dll/PCANBasic.dll"
    std::string_view file_name;        // the name in the private directory, "PCANBasic.dll"
    platform::LibraryNames installed;  // the names it is installed under
    std::string_view build_option;     // the CMake variable that embeds it, "TARVEL_PCANBASIC_FILE"
};

// The two vendors' libraries.
inline constexpr VendorFiles kPcanBasicFiles{
    "dll/PCANBasic.dll", "PCANBasic.dll", {"PCANBasic.dll", "libpcanbasic.so"}, "TARVEL_PCANBASIC_FILE"};
inline constexpr VendorFiles kControlCanFiles{
    "dll/ControlCAN.dll", "ControlCAN.dll", {"ControlCAN.dll", "libcontrolcan.so"}, "TARVEL_CONTROLCAN_FILE"};

struct VendorLoad {
    enum class Step { Done, ReadEmbedded, WriteFile, LoadFile };

    Step failed_at = Step::Done;
    // Empty when Done. ReadEmbedded with nothing carried and nothing installed:
    // wraps both FileErrors().NotEmbedded and LibraryNotInstalled(), and says
    // what was looked for, where, and how to embed a file in a build.
    Error cause;
    std::string path;        // the full path of the file loaded (or that failed to load)
    bool installed = false;  // the system's library, not a carried one
    platform::DynamicLibrary library;
};

VendorLoad LoadVendorLibrary(const VendorFiles& files);

}  // namespace tarvel::driver::can
