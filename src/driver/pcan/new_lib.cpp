// NewPCanLib: the process-wide PCAN binding, loaded behind the once-guard.
#include "driver/can/load_once.h"
#include "driver/can/vendor_load.h"
#include "driver/pcan/binding.h"
#include "driver/pcan/loader.h"

namespace tarvel::driver::pcan {

namespace {

Result<std::shared_ptr<PCanLibStatic>> loadLibrary() {
    can::VendorLoad loaded = can::LoadEmbeddedLibrary("dll/PCANBasic.dll", "PCANBasic.dll");
    switch (loaded.failed_at) {
        case can::VendorLoad::Step::ReadEmbedded:
            return Error::WrapPrefix("read embedded dll failed: ", loaded.cause);
        case can::VendorLoad::Step::WriteFile:
            return Error::WrapPrefix("write dll to temp failed: ", loaded.cause);
        case can::VendorLoad::Step::LoadFile:
            // The text stays the loader's; the cause (a swapped file, say) stays attached.
            return Error::Wrap("init_pcan_dll failed", loaded.cause);
        case can::VendorLoad::Step::Done:
            break;
    }
    if (init_pcan_dll(std::move(loaded.library)) == 0) return Error::New("init_pcan_dll failed");
    return std::make_shared<PCanLibStatic>(LoaderApi(), loaded.path);
}

}  // namespace

Result<std::shared_ptr<Lib>> NewPCanLib(std::shared_ptr<const Config> config) {
    static can::LoadOnce<PCanLibStatic> binding;
    auto lib = binding.Get(loadLibrary, Error::New("pcan lib not initialized"));
    if (!lib.ok()) return lib.error();
    return (*lib)->Open(std::move(config));
}

}  // namespace tarvel::driver::pcan
