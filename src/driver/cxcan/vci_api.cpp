/*
 * Forwards the vendor calls through function pointers held in the entry table. Each method fetches
 * its slot as a pointer of the matching signature, passes its arguments on unchanged and returns
 * the library's number. A null pointer gives 0 instead, so a caller can't tell a missing entry
 * point from a call that failed or moved no frames.
 */
#include "driver/cxcan/vci_api.h"

namespace tarvel::driver::cxcan {

namespace {

// Slots of kVciEntries.
enum Slot : size_t {
    // The order must follow the rows of TARVEL_CXCAN_VCI_ENTRIES, because the number selects the
    // entry: kReceive is 6, the seventh row. A row added or moved there has to be mirrored here,
    // or a pointer would be called with the wrong signature.
    kOpenDevice, kCloseDevice, kInitCAN, kStartCAN, kResetCAN, kTransmit, kReceive, kClearBuffer, kGetReceiveNum
};

using OpenFn = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using DeviceFn = uint32_t (*)(uint32_t, uint32_t);
using InitFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, VCI_INIT_CONFIG*);
using ChannelFn = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using TransmitFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, VCI_CAN_OBJ*, uint32_t);
using ReceiveFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, VCI_CAN_OBJ*, uint32_t, int32_t);

}  // namespace

uint32_t ResolvedVci::OpenDevice(uint32_t type, uint32_t index, uint32_t reserved) {
    auto fn = table_.Get<OpenFn>(kOpenDevice);
    return fn ? fn(type, index, reserved) : 0;
}

uint32_t ResolvedVci::CloseDevice(uint32_t type, uint32_t index) {
    auto fn = table_.Get<DeviceFn>(kCloseDevice);
    return fn ? fn(type, index) : 0;
}

uint32_t ResolvedVci::InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config) {
    auto fn = table_.Get<InitFn>(kInitCAN);
    // VCI_InitCAN is not a required entry, so the pointer can be null even after Resolve
    // succeeded; the 0 then differs from kVciOk.
    return fn ? fn(type, index, channel, config) : 0;
}

uint32_t ResolvedVci::StartCAN(uint32_t type, uint32_t index, uint32_t channel) {
    auto fn = table_.Get<ChannelFn>(kStartCAN);
    return fn ? fn(type, index, channel) : 0;
}

uint32_t ResolvedVci::ResetCAN(uint32_t type, uint32_t index, uint32_t channel) {
    auto fn = table_.Get<ChannelFn>(kResetCAN);
    return fn ? fn(type, index, channel) : 0;
}

uint32_t ResolvedVci::Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames,
                               uint32_t count) {
    auto fn = table_.Get<TransmitFn>(kTransmit);
    return fn ? fn(type, index, channel, frames, count) : 0;
}

uint32_t ResolvedVci::Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count,
                              int32_t wait_ms) {
    auto fn = table_.Get<ReceiveFn>(kReceive);
    // The result is a frame count, so 0 from an absent entry reads like a wait that brought
    // nothing.
    return fn ? fn(type, index, channel, frames, count, wait_ms) : 0;
}

uint32_t ResolvedVci::ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) {
    auto fn = table_.Get<ChannelFn>(kClearBuffer);
    return fn ? fn(type, index, channel) : 0;
}

uint32_t ResolvedVci::GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) {
    auto fn = table_.Get<ChannelFn>(kGetReceiveNum);
    return fn ? fn(type, index, channel) : 0;
}

}  // namespace tarvel::driver::cxcan
