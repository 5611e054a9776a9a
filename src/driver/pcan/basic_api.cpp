/*
 * Forwards the PCAN-Basic calls through function pointers held in the entry table. Each method
 * fetches its slot as a pointer of the matching signature, passes its arguments on unchanged and
 * returns the library's status. A null pointer gives PCAN_ERROR_INITIALIZE, a status the library
 * itself can also return, so callers handle an absent entry point as an ordinary failed call.
 */
#include "driver/pcan/basic_api.h"

namespace tarvel::driver::pcan {

namespace {

// Slots of kBasicEntries.
enum Slot : size_t { kInitialize, kUninitialize, kRead, kWrite, kGetErrorText, kGetStatus, kGetValue, kSetValue, kReset };

using InitializeFn = TPCANStatus (*)(TPCANHandle, TPCANBaudrate, TPCANType, uint32_t, uint16_t);
using ChannelFn = TPCANStatus (*)(TPCANHandle);
using ReadFn = TPCANStatus (*)(TPCANHandle, TPCANMsg*, TPCANTimestamp*);
using WriteFn = TPCANStatus (*)(TPCANHandle, TPCANMsg*);
using ErrorTextFn = TPCANStatus (*)(TPCANStatus, TPCANLanguage, char*);
using ValueFn = TPCANStatus (*)(TPCANHandle, TPCANParameter, void*, uint32_t);

}  // namespace

TPCANStatus ResolvedBasic::Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port,
                                      uint16_t interrupt) {
    auto fn = table_.Get<InitializeFn>(kInitialize);
    return fn ? fn(channel, btr, hw_type, io_port, interrupt) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::Uninitialize(TPCANHandle channel) {
    auto fn = table_.Get<ChannelFn>(kUninitialize);
    // CAN_Uninitialize is optional, so a library without it resolves but reports a failure here.
    return fn ? fn(channel) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp) {
    auto fn = table_.Get<ReadFn>(kRead);
    return fn ? fn(channel, message, timestamp) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::Write(TPCANHandle channel, TPCANMsg* message) {
    auto fn = table_.Get<WriteFn>(kWrite);
    return fn ? fn(channel, message) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer) {
    auto fn = table_.Get<ErrorTextFn>(kGetErrorText);
    // On the fallback the buffer stays untouched; PCanLibStatic::ErrorText checks the status first
    // and then formats the number itself.
    return fn ? fn(error, language, buffer) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::GetStatus(TPCANHandle channel) {
    auto fn = table_.Get<ChannelFn>(kGetStatus);
    return fn ? fn(channel) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    auto fn = table_.Get<ValueFn>(kGetValue);
    // The type behind buffer depends on the parameter, and length must be its size in bytes: the
    // binding passes 4 for PCAN_CHANNEL_CONDITION and 2 for PCAN_BITRATE_INFO_BTR. Without this
    // entry, Open goes on as if the channel condition were unreadable.
    return fn ? fn(channel, parameter, buffer, length) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    auto fn = table_.Get<ValueFn>(kSetValue);
    // The value travels by pointer even when it is a plain on/off switch.
    return fn ? fn(channel, parameter, buffer, length) : PCAN_ERROR_INITIALIZE;
}

TPCANStatus ResolvedBasic::Reset(TPCANHandle channel) {
    auto fn = table_.Get<ChannelFn>(kReset);
    // An absent CAN_Reset costs Open only a warning, since it treats a failed reset as non-fatal.
    return fn ? fn(channel) : PCAN_ERROR_INITIALIZE;
}

}  // namespace tarvel::driver::pcan
