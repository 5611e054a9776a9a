// The PCAN-Basic calls the binding makes, and their resolution from a
// loaded PCANBasic library.
#pragma once

#include <array>

#include "driver/can/entry_table.h"
#include "driver/pcan/types.h"

namespace tarvel::driver::pcan {

// The vendor calls as the binding sees them: over the loaded library in the
// product, over a fake in tests.
class BasicApi {
public:
    virtual ~BasicApi() = default;

    virtual TPCANStatus Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port,
                                   uint16_t interrupt) = 0;
    virtual TPCANStatus Uninitialize(TPCANHandle channel) = 0;
    virtual TPCANStatus Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp) = 0;
    virtual TPCANStatus Write(TPCANHandle channel, TPCANMsg* message) = 0;
    // buffer: room for PCAN_ERROR_TEXT_SIZE bytes.
    virtual TPCANStatus GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer) = 0;
    virtual TPCANStatus GetStatus(TPCANHandle channel) = 0;
    virtual TPCANStatus GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) = 0;
    virtual TPCANStatus SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) = 0;
    virtual TPCANStatus Reset(TPCANHandle channel) = 0;
};

// The entry points of one PCANBasic library, looked up in this order.
// CAN_GetStatus is resolved although nothing calls it.
inline constexpr std::array<can::EntryPoint, 9> kBasicEntries{{
    {"CAN_Initialize", true},
    {"CAN_Uninitialize", false},
    {"CAN_Read", true},
    {"CAN_Write", true},
    {"CAN_GetErrorText", false},
    {"CAN_GetStatus", false},
    {"CAN_GetValue", false},
    {"CAN_SetValue", false},
    {"CAN_Reset", false},
}};

// The calls over resolved entry points. A call whose entry point the
// library lacks (or that is made before Resolve succeeded) answers
// PCAN_ERROR_INITIALIZE without calling anything.
class ResolvedBasic final : public BasicApi {
public:
    // False when CAN_Initialize, CAN_Read or CAN_Write is missing; nothing is kept then.
    bool Resolve(const can::SymbolLookup& lookup) { return table_.Resolve(kBasicEntries, lookup); }
    bool Resolved() const { return table_.Resolved(); }

    TPCANStatus Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port,
                           uint16_t interrupt) override;
    TPCANStatus Uninitialize(TPCANHandle channel) override;
    TPCANStatus Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp) override;
    TPCANStatus Write(TPCANHandle channel, TPCANMsg* message) override;
    TPCANStatus GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer) override;
    TPCANStatus GetStatus(TPCANHandle channel) override;
    TPCANStatus GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) override;
    TPCANStatus SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) override;
    TPCANStatus Reset(TPCANHandle channel) override;

private:
    can::EntryTable<kBasicEntries.size()> table_;
};

}  // namespace tarvel::driver::pcan
