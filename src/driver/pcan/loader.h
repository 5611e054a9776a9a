// The C-style loader of the PCAN-Basic library: the process-wide entry
// points and one wrapper per entry point.
#pragma once

#include <memory>

#include "driver/pcan/basic_api.h"
#include "driver/pcan/types.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::pcan {

// Binds the process-wide entry points to `library`, which then stays loaded
// until the process ends. Returns 1 when usable (also when a library is bound
// already), 0 when CAN_Initialize, CAN_Read or CAN_Write is missing; the
// library is released then.
int init_pcan_dll(platform::DynamicLibrary library);

// Each calls the entry point of the same name; one the library lacks answers
// PCAN_ERROR_INITIALIZE without calling anything.
TPCANStatus call_CAN_Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port,
                                uint16_t interrupt);
TPCANStatus call_CAN_Uninitialize(TPCANHandle channel);
TPCANStatus call_CAN_Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp);
TPCANStatus call_CAN_Write(TPCANHandle channel, TPCANMsg* message);
TPCANStatus call_CAN_GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer);
TPCANStatus call_CAN_GetStatus(TPCANHandle channel);
TPCANStatus call_CAN_GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length);
TPCANStatus call_CAN_SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length);
TPCANStatus call_CAN_Reset(TPCANHandle channel);

// The wrappers above as the binding's view of the vendor calls.
std::shared_ptr<BasicApi> LoaderApi();

}  // namespace tarvel::driver::pcan
