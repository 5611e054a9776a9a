// The PCAN-Basic calls the binding makes, listed once, and their resolution
// from a loaded PCANBasic library.
#pragma once

#include <array>

#include "driver/can/entry_table.h"
#include "driver/pcan/types.h"

// The entry points of one PCANBasic library, in lookup order (see
// driver/can/entry_table.h for the columns). CAN_Initialize, CAN_Read and
// CAN_Write are required; CAN_GetStatus is resolved although nothing calls it.
// CAN_GetErrorText's buffer has room for PCAN_ERROR_TEXT_SIZE bytes.
#define TARVEL_PCAN_BASIC_ENTRIES(X)                                                                               \
  X(TPCANStatus, CAN_Initialize, Initialize, true,                                                                 \
    (TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port, uint16_t interrupt),             \
    (channel, btr, hw_type, io_port, interrupt))                                                                   \
  X(TPCANStatus, CAN_Uninitialize, Uninitialize, false, (TPCANHandle channel), (channel))                          \
  X(TPCANStatus, CAN_Read, Read, true, (TPCANHandle channel, TPCANMsg * message, TPCANTimestamp * timestamp),      \
    (channel, message, timestamp))                                                                                 \
  X(TPCANStatus, CAN_Write, Write, true, (TPCANHandle channel, TPCANMsg * message), (channel, message))            \
  X(TPCANStatus, CAN_GetErrorText, GetErrorText, false, (TPCANStatus error, TPCANLanguage language, char* buffer), \
    (error, language, buffer))                                                                                     \
  X(TPCANStatus, CAN_GetStatus, GetStatus, false, (TPCANHandle channel), (channel))                                \
  X(TPCANStatus, CAN_GetValue, GetValue, false,                                                                    \
    (TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length),                                \
    (channel, parameter, buffer, length))                                                                          \
  X(TPCANStatus, CAN_SetValue, SetValue, false,                                                                    \
    (TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length),                                \
    (channel, parameter, buffer, length))                                                                          \
  X(TPCANStatus, CAN_Reset, Reset, false, (TPCANHandle channel), (channel))

namespace tarvel::driver::pcan {

// The vendor calls as the binding sees them: over the loaded library in the
// product, over a fake in tests.
class BasicApi {
public:
    virtual ~BasicApi() = default;
    TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_PURE)
};

// The type is spelled out: MinGW's GCC emits a deduced inline array once per
// object file instead of once per program.
inline constexpr std::array<can::EntryPoint, 0 TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_ONE)> kBasicEntries{
    {TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_ROW)}};

// The calls over resolved entry points. A call whose entry point the
// library lacks (or that is made before Resolve succeeded) answers
// PCAN_ERROR_INITIALIZE without calling anything.
class ResolvedBasic final : public BasicApi {
public:
    // False when CAN_Initialize, CAN_Read or CAN_Write is missing (named in
    // `missing` when given); nothing is kept then.
    bool Resolve(const can::SymbolLookup& lookup, std::string* missing = nullptr) {
        return table_.Resolve(kBasicEntries, lookup, missing);
    }
    bool Resolved() const { return table_.Resolved(); }

    TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_OVERRIDE)

private:
    static constexpr TPCANStatus kMissing = PCAN_ERROR_INITIALIZE;
    enum Slot : size_t { TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_SLOT) };
    TARVEL_PCAN_BASIC_ENTRIES(TARVEL_ENTRY_FN_TYPE)
    can::EntryTable<kBasicEntries.size()> table_;
};

}  // namespace tarvel::driver::pcan
