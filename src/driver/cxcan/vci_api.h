// The VCI calls the cxcan binding makes, listed once, and their resolution
// from a loaded ControlCAN library.
#pragma once

#include <array>

#include "driver/can/entry_table.h"
#include "driver/cxcan/types.h"

// The entry points of one ControlCAN library, in lookup order (see
// driver/can/entry_table.h for the columns). VCI_OpenDevice and
// VCI_CloseDevice are required; VCI_ResetCAN, VCI_ClearBuffer and
// VCI_GetReceiveNum are resolved although nothing calls them. Every result is
// the library's 32-bit value.
#define TARVEL_CXCAN_VCI_ENTRIES(X)                                                                              \
  X(uint32_t, VCI_OpenDevice, OpenDevice, true, (uint32_t type, uint32_t index, uint32_t reserved),              \
    (type, index, reserved))                                                                                     \
  X(uint32_t, VCI_CloseDevice, CloseDevice, true, (uint32_t type, uint32_t index), (type, index))                \
  X(uint32_t, VCI_InitCAN, InitCAN, false,                                                                       \
    (uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG * config), (type, index, channel, config)) \
  X(uint32_t, VCI_StartCAN, StartCAN, false, (uint32_t type, uint32_t index, uint32_t channel),                  \
    (type, index, channel))                                                                                      \
  X(uint32_t, VCI_ResetCAN, ResetCAN, false, (uint32_t type, uint32_t index, uint32_t channel),                  \
    (type, index, channel))                                                                                      \
  X(uint32_t, VCI_Transmit, Transmit, false,                                                                     \
    (uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ * frames, uint32_t count),                     \
    (type, index, channel, frames, count))                                                                       \
  X(uint32_t, VCI_Receive, Receive, false,                                                                       \
    (uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ * frames, uint32_t count, int32_t wait_ms),    \
    (type, index, channel, frames, count, wait_ms))                                                              \
  X(uint32_t, VCI_ClearBuffer, ClearBuffer, false, (uint32_t type, uint32_t index, uint32_t channel),            \
    (type, index, channel))                                                                                      \
  X(uint32_t, VCI_GetReceiveNum, GetReceiveNum, false, (uint32_t type, uint32_t index, uint32_t channel),        \
    (type, index, channel))

namespace tarvel::driver::cxcan {

// The vendor calls as the binding sees them: over the loaded library in the
// product, over a fake in tests.
class VciApi {
public:
    virtual ~VciApi() = default;
    TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_PURE)
};

// The type is spelled out: MinGW's GCC emits a deduced inline array once per
// object file instead of once per program.
inline constexpr std::array<can::EntryPoint, 0 TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_ONE)> kVciEntries{
    {TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_ROW)}};

// The calls over resolved entry points. A call whose entry point the
// library lacks answers 0 (failure; no frame for VCI_Receive) without
// calling anything.
class ResolvedVci final : public VciApi {
public:
    // False when VCI_OpenDevice or VCI_CloseDevice is missing (named in
    // `missing` when given); nothing is kept then.
    bool Resolve(const can::SymbolLookup& lookup, std::string* missing = nullptr) {
        return table_.Resolve(kVciEntries, lookup, missing);
    }
    bool Resolved() const { return table_.Resolved(); }

    TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_OVERRIDE)

private:
    static constexpr uint32_t kMissing = 0;
    enum Slot : size_t { TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_SLOT) };
    TARVEL_CXCAN_VCI_ENTRIES(TARVEL_ENTRY_FN_TYPE)
    can::EntryTable<kVciEntries.size()> table_;
};

}  // namespace tarvel::driver::cxcan
