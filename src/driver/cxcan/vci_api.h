// The VCI calls the cxcan binding makes, and their resolution from a loaded
// ControlCAN library.
#pragma once

#include <array>

#include "driver/can/entry_table.h"
#include "driver/cxcan/types.h"

namespace tarvel::driver::cxcan {

// The vendor calls as the binding sees them: over the loaded library in the
// product, over a fake in tests. Every result is the library's 32-bit value.
class VciApi {
public:
    virtual ~VciApi() = default;

    virtual uint32_t OpenDevice(uint32_t type, uint32_t index, uint32_t reserved) = 0;
    virtual uint32_t CloseDevice(uint32_t type, uint32_t index) = 0;
    virtual uint32_t InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config) = 0;
    virtual uint32_t StartCAN(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual uint32_t ResetCAN(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual uint32_t Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames,
                              uint32_t count) = 0;
    virtual uint32_t Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count,
                             int32_t wait_ms) = 0;
    virtual uint32_t ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual uint32_t GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) = 0;
};

// The entry points of one ControlCAN library, looked up in this order.
// VCI_ResetCAN, VCI_ClearBuffer and VCI_GetReceiveNum are resolved although
// nothing calls them.
inline constexpr std::array<can::EntryPoint, 9> kVciEntries{{
    {"VCI_OpenDevice", true},
    {"VCI_CloseDevice", true},
    {"VCI_InitCAN", false},
    {"VCI_StartCAN", false},
    {"VCI_ResetCAN", false},
    {"VCI_Transmit", false},
    {"VCI_Receive", false},
    {"VCI_ClearBuffer", false},
    {"VCI_GetReceiveNum", false},
}};

// The calls over resolved entry points. A call whose entry point the
// library lacks answers 0 (failure; no frame for VCI_Receive) without
// calling anything.
class ResolvedVci final : public VciApi {
public:
    // False when VCI_OpenDevice or VCI_CloseDevice is missing; nothing is kept then.
    bool Resolve(const can::SymbolLookup& lookup) { return table_.Resolve(kVciEntries, lookup); }
    bool Resolved() const { return table_.Resolved(); }

    uint32_t OpenDevice(uint32_t type, uint32_t index, uint32_t reserved) override;
    uint32_t CloseDevice(uint32_t type, uint32_t index) override;
    uint32_t InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config) override;
    uint32_t StartCAN(uint32_t type, uint32_t index, uint32_t channel) override;
    uint32_t ResetCAN(uint32_t type, uint32_t index, uint32_t channel) override;
    uint32_t Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count) override;
    uint32_t Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count,
                     int32_t wait_ms) override;
    uint32_t ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) override;
    uint32_t GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) override;

private:
    can::EntryTable<kVciEntries.size()> table_;
};

}  // namespace tarvel::driver::cxcan
