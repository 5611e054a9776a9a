#include "driver/can/vendor_load.h"

#include "log/logger.h"
#include "platform/embedded_files.h"
#include "platform/file_errors.h"
#include "platform/temp_dir.h"
#include "platform/vendor_file.h"

namespace tarvel::driver::can {

namespace {

VendorLoad failed(VendorLoad::Step step, Error cause, std::string path = {}) {
    VendorLoad out;
    out.failed_at = step;
    out.cause = std::move(cause);
    out.path = std::move(path);
    return out;
}

// A build that carries no vendor file uses the library the vendor's driver installed.
VendorLoad loadInstalled(const VendorFiles& files, const Error& not_embedded) {
    auto library = platform::DynamicLibrary::LoadInstalled(files.installed);
    if (!library.ok()) {
        // Any other error than "not installed" is a LoadFile failure. It carries the installed
        // name in place of a full path, since a failed load returns no library to ask for one.
        if (!Is(library.error(), platform::LibraryNotInstalled())) {
            return failed(VendorLoad::Step::LoadFile, library.error(),
                          std::string(platform::DynamicLibrary::InstalledName(files.installed)));
        }
        const std::string text = not_embedded.Message() + ", and " + library.error().Message() +
                                 ": install the vendor's driver, or build tarvel with -D" +
                                 std::string(files.build_option) + " set to the vendor's " +
                                 std::string(platform::DynamicLibrary::InstalledName(files.installed)) +
                                 " to carry it inside";
        return failed(VendorLoad::Step::ReadEmbedded, Error::Wrap(text, Error::Join(not_embedded, library.error())));
    }
    VendorLoad out;
    out.installed = true;
    // FilePath has to be read before the next line moves the library out of the result.
    out.path = library->FilePath();
    out.library = std::move(library.value());
    log::Info("using the installed vendor library", {{"path", out.path}});
    return out;
}

}  // namespace

VendorLoad LoadVendorLibrary(const VendorFiles& files) {
    auto image = platform::ReadEmbeddedFile(files.resource);
    if (!image.ok()) {
        if (Is(image.error(), platform::FileErrors().NotEmbedded)) return loadInstalled(files, image.error());
        return failed(VendorLoad::Step::ReadEmbedded, image.error());
    }
    auto dir = platform::VendorFileDir();
    if (!dir.ok()) return failed(VendorLoad::Step::WriteFile, dir.error());
    // The private directory first, then the image's own folder inside it.
    if (Error err = platform::EnsurePrivateDir(*dir)) return failed(VendorLoad::Step::WriteFile, err);
    auto path = platform::PlaceVendorFile(platform::CarriedImageDir(*dir, *image), files.file_name, *image);
    if (!path.ok()) return failed(VendorLoad::Step::WriteFile, path.error());
    // Checked against the image right before loading: a file swapped since it was written is refused.
    auto library = platform::LoadVerifiedLibrary(*path, *image);
    if (!library.ok()) return failed(VendorLoad::Step::LoadFile, library.error(), *path);
    VendorLoad out;
    out.path = *path;
    out.library = std::move(library.value());
    return out;
}

}  // namespace tarvel::driver::can
