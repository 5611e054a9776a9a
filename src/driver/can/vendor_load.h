// Bringing a vendor library that this library carries into the process:
// read the embedded image, put it into the private vendor-file directory,
// and load exactly those bytes. Each binding reports the failing step in its
// own words, so the step is returned beside the cause.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::can {

struct VendorLoad {
    enum class Step { Done, ReadEmbedded, WriteFile, LoadFile };

    Step failed_at = Step::Done;
    Error cause;  // empty when Done
    std::string path;
    platform::DynamicLibrary library;
};

// resource: the embedded name ("dll/PCANBasic.dll"); file_name: the name on disk.
VendorLoad LoadEmbeddedLibrary(std::string_view resource, std::string_view file_name);

}  // namespace tarvel::driver::can
