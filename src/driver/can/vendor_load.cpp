#include "driver/can/vendor_load.h"

#include "platform/embedded_files.h"
#include "platform/temp_dir.h"
#include "platform/vendor_file.h"

namespace tarvel::driver::can {

VendorLoad LoadEmbeddedLibrary(std::string_view resource, std::string_view file_name) {
    VendorLoad out;
    auto image = platform::ReadEmbeddedFile(resource);
    if (!image.ok()) {
        out.failed_at = VendorLoad::Step::ReadEmbedded;
        out.cause = image.error();
        return out;
    }
    auto dir = platform::VendorFileDir();
    if (!dir.ok()) {
        out.failed_at = VendorLoad::Step::WriteFile;
        out.cause = dir.error();
        return out;
    }
    auto path = platform::PlaceVendorFile(*dir, file_name, *image);
    if (!path.ok()) {
        out.failed_at = VendorLoad::Step::WriteFile;
        out.cause = path.error();
        return out;
    }
    out.path = *path;
    // Checked against the image right before loading: a file swapped since it was written is refused.
    auto library = platform::LoadVerifiedLibrary(*path, *image);
    if (!library.ok()) {
        out.failed_at = VendorLoad::Step::LoadFile;
        out.cause = library.error();
        return out;
    }
    out.library = std::move(library.value());
    return out;
}

}  // namespace tarvel::driver::can
