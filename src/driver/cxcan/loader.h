// The C-style loader of the ControlCAN library: the process-wide entry
// points and one wrapper per entry point.
#pragma once

#include <memory>

#include "driver/cxcan/types.h"
#include "driver/cxcan/vci_api.h"
#include "platform/dynamic_library.h"

namespace tarvel::driver::cxcan {

// Binds the process-wide entry points to `library`, which then stays loaded
// until the process ends. Returns 1 when usable (also when a library is bound
// already), 0 when VCI_OpenDevice or VCI_CloseDevice is missing; the library
// is released then.
int init_dll(platform::DynamicLibrary library);

// Each calls the entry point of the same name and returns its result; one the
// library lacks answers 0 without calling anything.
uint32_t call_VCI_OpenDevice(uint32_t type, uint32_t index, uint32_t reserved);
uint32_t call_VCI_CloseDevice(uint32_t type, uint32_t index);
uint32_t call_VCI_InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config);
uint32_t call_VCI_StartCAN(uint32_t type, uint32_t index, uint32_t channel);
uint32_t call_VCI_ResetCAN(uint32_t type, uint32_t index, uint32_t channel);
uint32_t call_VCI_Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count);
uint32_t call_VCI_Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count,
                          int32_t wait_ms);
uint32_t call_VCI_ClearBuffer(uint32_t type, uint32_t index, uint32_t channel);
uint32_t call_VCI_GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel);

// The wrappers above as the binding's view of the vendor calls.
std::shared_ptr<VciApi> LoaderApi();

}  // namespace tarvel::driver::cxcan
