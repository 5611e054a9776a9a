/*
 * Keeps one process-wide set of resolved entry points, which init_dll binds and which both the
 * call_ wrappers and LoaderApi then use.
 */
#include "driver/cxcan/loader.h"

namespace tarvel::driver::cxcan {

namespace {

can::ProcessEntries<ResolvedVci>& process() {
    static can::ProcessEntries<ResolvedVci> p;
    return p;
}

}  // namespace

int init_dll(platform::DynamicLibrary library, const std::string& path, Error* reason) {
    return process().Init(std::move(library), path, reason);
}

// For the first row this expands to call_VCI_OpenDevice, which forwards to entries().OpenDevice.
#define TARVEL_CXCAN_CALL(ret, name, method, required, params, args) \
  ret call_##name params { return process().entries().method args; }
TARVEL_CXCAN_VCI_ENTRIES(TARVEL_CXCAN_CALL)
#undef TARVEL_CXCAN_CALL

std::shared_ptr<VciApi> LoaderApi() { return process().Shared(); }

}  // namespace tarvel::driver::cxcan
