// NewPCanLib: the process-wide PCAN binding, loaded behind the once-guard.
#include "driver/can/load_once.h"
#include "driver/can/vendor_load.h"
#include "driver/pcan/binding.h"
#include "driver/pcan/loader.h"
#include "log/logger.h"

namespace tarvel::driver::pcan {

namespace {

// "init_pcan_dll failed: <why>": the text starts as it always did, and the
// loader's reason (a file the system would not load, a missing entry point)
// is kept in it and in the log.
Error initFailed(const std::string& path, const Error& cause) {
    log::Error("init_pcan_dll failed", {{"path", path}, {"err", cause}});
    return Error::WrapPrefix("init_pcan_dll failed: ", cause);
}

Result<std::shared_ptr<PCanLibStatic>> loadLibrary() {
    can::VendorLoad loaded = can::LoadVendorLibrary(can::kPcanBasicFiles);
    switch (loaded.failed_at) {
        case can::VendorLoad::Step::ReadEmbedded: return Error::WrapPrefix("read embedded dll failed: ", loaded.cause);
        case can::VendorLoad::Step::WriteFile: return Error::WrapPrefix("write dll to temp failed: ", loaded.cause);
        case can::VendorLoad::Step::LoadFile: return initFailed(loaded.path, loaded.cause);
        case can::VendorLoad::Step::Done: break;
    }
    Error reason;
    if (init_pcan_dll(std::move(loaded.library), loaded.path, &reason) == 0) return initFailed(loaded.path, reason);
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
