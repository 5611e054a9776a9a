// NewCXCanLib: the process-wide cxcan binding, loaded behind the once-guard.
#include "driver/can/load_once.h"
#include "driver/can/vendor_load.h"
#include "driver/cxcan/binding.h"
#include "driver/cxcan/loader.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::cxcan {

namespace {

// "failed to load library: <what>"; the shared value stays recognisable by
// identity, and so does the cause (a swapped file, say), when there is one.
Error loadFailed(const std::string& what, const Error& cause) {
    const Error& shared = driver::Errors().FailedToLoadLibrary;
    return Error::Wrap(shared.Message() + ": " + what, Error::Join(shared, cause));
}

// "failed to load library: init_dll failed: <why>", the loader's reason kept
// in the text and in the log.
Error initFailed(const std::string& path, const Error& cause) {
    log::Error("init_dll failed", {{"path", path}, {"err", cause}});
    return loadFailed("init_dll failed: " + cause.Message(), cause);
}

Result<std::shared_ptr<CXCanLibStatic>> loadLibrary() {
    can::VendorLoad loaded = can::LoadVendorLibrary(can::kControlCanFiles);
    switch (loaded.failed_at) {
        case can::VendorLoad::Step::ReadEmbedded:
            return loadFailed("read embedded dll (" + loaded.cause.Message() + ")", loaded.cause);
        case can::VendorLoad::Step::WriteFile:
            return loadFailed("write dll to temp (" + loaded.cause.Message() + ")", loaded.cause);
        case can::VendorLoad::Step::LoadFile: return initFailed(loaded.path, loaded.cause);
        case can::VendorLoad::Step::Done: break;
    }
    Error reason;
    if (init_dll(std::move(loaded.library), loaded.path, &reason) == 0) return initFailed(loaded.path, reason);
    return std::make_shared<CXCanLibStatic>(LoaderApi(), loaded.path);
}

}  // namespace

Result<std::shared_ptr<Lib>> NewCXCanLib(std::shared_ptr<const Config> config) {
    static can::LoadOnce<CXCanLibStatic> binding;
    auto lib = binding.Get(loadLibrary, driver::Errors().FailedToLoadLibrary);
    if (!lib.ok()) return lib.error();
    return (*lib)->Open(std::move(config));
}

}  // namespace tarvel::driver::cxcan
