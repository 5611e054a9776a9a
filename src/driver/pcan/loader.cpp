/*
 * Keeps one set of PCAN-Basic entry points, filled by init_pcan_dll and used by both the call_
 * wrappers and LoaderApi.
 */
#include "driver/pcan/loader.h"

namespace tarvel::driver::pcan {

namespace {

// A function-local static is built on first use, and once even when threads race.
can::ProcessEntries<ResolvedBasic>& process() {
    static can::ProcessEntries<ResolvedBasic> p;
    return p;
}

}  // namespace

int init_pcan_dll(platform::DynamicLibrary library, const std::string& path, Error* reason) {
    return process().Init(std::move(library), path, reason);
}

#define TARVEL_PCAN_CALL(ret, name, method, required, params, args) \
  ret call_##name params { return process().entries().method args; }
TARVEL_PCAN_BASIC_ENTRIES(TARVEL_PCAN_CALL)
#undef TARVEL_PCAN_CALL

std::shared_ptr<BasicApi> LoaderApi() { return process().Shared(); }

}  // namespace tarvel::driver::pcan
