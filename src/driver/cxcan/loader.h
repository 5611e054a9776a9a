// The C-style loader of the ControlCAN library: the process-wide entry
// points and one wrapper per entry point, all from TARVEL_CXCAN_VCI_ENTRIES.
#pragma once

#include <memory>

#include "base/error.h"
#include "driver/cxcan/types.h"
#include "driver/cxcan/vci_api.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::cxcan {

// Binds the process-wide entry points to `library` (loaded from `path`),
// which then stays loaded until the process ends. Returns 1 when usable (also
// when a library is bound already), 0 when VCI_OpenDevice or VCI_CloseDevice
// is missing; the library is released then, and `reason` (when given) says why.
int init_dll(platform::DynamicLibrary library, const std::string& path, Error* reason = nullptr);

// call_VCI_OpenDevice, call_VCI_Receive, ...: each calls the entry point of
// the same name and returns its result; one the library lacks answers 0
// without calling anything.
TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_CALL_DECL)

// The process-wide entry points as the binding's view of the vendor calls
// (the same calls the wrappers above make).
std::shared_ptr<VciApi> LoaderApi();

}  // namespace tarvel::driver::cxcan
