// The C-style loader of the PCAN-Basic library: the process-wide entry
// points and one wrapper per entry point, all from TARVEL_PCAN_BASIC_ENTRIES.
#pragma once

#include <memory>

#include "base/error.h"
#include "driver/pcan/basic_api.h"
#include "driver/pcan/types.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::pcan {

// Binds the process-wide entry points to `library` (loaded from `path`),
// which then stays loaded until the process ends. Returns 1 when usable (also
// when a library is bound already), 0 when CAN_Initialize, CAN_Read or
// CAN_Write is missing; the library is released then, and `reason` (when
// given) says why.
int init_pcan_dll(platform::DynamicLibrary library, const std::string& path, Error* reason = nullptr);

// call_CAN_Initialize, call_CAN_Read, ...: each calls the entry point of the
// same name; one the library lacks answers PCAN_ERROR_INITIALIZE without
// calling anything.
TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_CALL_DECL)

// The process-wide entry points as the binding's view of the vendor calls
// (the same calls the wrappers above make).
std::shared_ptr<BasicApi> LoaderApi();

}  // namespace tarvel::driver::pcan
