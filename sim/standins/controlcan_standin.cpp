// A simulated ControlCAN (VCI) library on the virtual CAN bus, for tests and
// the demo. It exports the VCI entry points the cxcan binding resolves, with
// the results that binding relies on: one two-channel adapter of device type
// 4, index 0, whose two channels are each a participant of the bus named by
// TARVEL_SIM_CAN_HUB once started.
//
// A channel joins the bus when it is started and leaves it (saying goodbye to
// the hub) when it is reset or the adapter closes, as a real channel takes
// part in its bus only while it runs.
//
// Test knobs, read by VCI_OpenDevice:
//   TARVEL_SIM_CXCAN_OPEN=refuse       the adapter does not open
//   TARVEL_SIM_CXCAN_TRANSMIT=refuse   every transmit sends nothing (count 0)
//   TARVEL_SIM_CXCAN_RECEIVE=error[,N] the next N receives (all when N is
//                                      absent) return the library's error
//                                      value, all ones
//   TARVEL_SIM_CXCAN_RECEIVE_WAIT=none every receive returns at once, as a
//                                      library that takes the wait time for
//                                      a reserved value
//
// VCI_Receive otherwise waits up to its wait time for the first frame and
// returns as soon as one arrives.
//
// Built without VCI_Receive or VCI_Transmit when STANDIN_WITHOUT_VCI_RECEIVE or
// STANDIN_WITHOUT_VCI_TRANSMIT is set.
#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bus_port.h"
#include "driver/cxcan/types.h"

using namespace tarvel::driver::cxcan;
using tarvel::sim::standins::BusPort;
using tarvel::sim::standins::Knob;
using tarvel::sim::standins::ParseNumber;
namespace canbus = tarvel::sim::canbus;

namespace {

constexpr uint32_t kDeviceType = 4;
constexpr uint32_t kDeviceIndex = 0;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFailed = 0;
[[maybe_unused]] constexpr uint32_t kReceiveError = 0xFFFFFFFF;

struct ChannelState {
    bool initialized = false;
    VCI_INIT_CONFIG config{};
    std::shared_ptr<BusPort> port;  // set while started
};

struct Device {
    std::mutex mu;
    bool open = false;
    bool refuse_transmit = false;
    bool ignore_receive_wait = false;
    long long receive_errors_left = 0;  // < 0: every receive
    std::array<ChannelState, kChannels> channels;
};

Device& device() {
    static Device d;
    return d;
}

bool isOurs(uint32_t type, uint32_t index) { return type == kDeviceType && index == kDeviceIndex; }

// The started channel's bus port, or null.
std::shared_ptr<BusPort> startedPort(uint32_t type, uint32_t index, uint32_t channel) {
    if (!isOurs(type, index) || channel >= kChannels) return nullptr;
    Device& d = device();
    std::lock_guard lock(d.mu);
    return d.open ? d.channels[channel].port : nullptr;
}

[[maybe_unused]] void copyFrame(const canbus::Frame& f, const std::shared_ptr<BusPort>& port, VCI_CAN_OBJ& out) {
    out = VCI_CAN_OBJ{};
    out.ID = f.id;
    out.ExternFlag = f.extended ? 1 : 0;
    out.RemoteFlag = f.remote ? 1 : 0;
    out.DataLen = f.length;
    std::copy(f.data.begin(), f.data.end(), out.Data);
    // Time stamps count tenths of a millisecond since the channel started.
    const auto tenths =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - port->Opened())
            .count() /
        100;
    out.TimeStamp = static_cast<uint32_t>(tenths);
    out.TimeFlag = 1;
}

}  // namespace

extern "C" {

STANDIN_EXPORT uint32_t VCI_OpenDevice(uint32_t type, uint32_t index, uint32_t) {
    if (!isOurs(type, index)) return kFailed;
    if (Knob("TARVEL_SIM_CXCAN_OPEN") == "refuse") return kFailed;
    if (Knob("TARVEL_SIM_CAN_HUB").empty()) return kFailed;
    Device& d = device();
    std::lock_guard lock(d.mu);
    d.refuse_transmit = Knob("TARVEL_SIM_CXCAN_TRANSMIT") == "refuse";
    d.ignore_receive_wait = Knob("TARVEL_SIM_CXCAN_RECEIVE_WAIT") == "none";
    const std::string receive = Knob("TARVEL_SIM_CXCAN_RECEIVE");
    d.receive_errors_left = 0;
    if (receive == "error") {
        d.receive_errors_left = -1;
    } else if (receive.rfind("error,", 0) == 0) {
        d.receive_errors_left = static_cast<long long>(ParseNumber(receive.substr(6)).value_or(0));
    }
    // Opening an open adapter succeeds and changes nothing.
    d.open = true;
    return kVciOk;
}

STANDIN_EXPORT uint32_t VCI_CloseDevice(uint32_t type, uint32_t index) {
    if (!isOurs(type, index)) return kFailed;
    Device& d = device();
    std::lock_guard lock(d.mu);
    if (!d.open) return kFailed;
    d.open = false;
    for (auto& c : d.channels) c = ChannelState{};
    return kVciOk;
}

STANDIN_EXPORT uint32_t VCI_InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config) {
    if (!isOurs(type, index) || channel >= kChannels || !config) return kFailed;
    Device& d = device();
    std::lock_guard lock(d.mu);
    if (!d.open) return kFailed;
    d.channels[channel].config = *config;
    d.channels[channel].initialized = true;
    return kVciOk;
}

STANDIN_EXPORT uint32_t VCI_StartCAN(uint32_t type, uint32_t index, uint32_t channel) {
    if (!isOurs(type, index) || channel >= kChannels) return kFailed;
    Device& d = device();
    std::lock_guard lock(d.mu);
    ChannelState& c = d.channels[channel];
    if (!d.open || !c.initialized) return kFailed;
    if (c.port) return kVciOk;
    c.port = BusPort::Join();
    return c.port ? kVciOk : kFailed;
}

STANDIN_EXPORT uint32_t VCI_ResetCAN(uint32_t type, uint32_t index, uint32_t channel) {
    if (!isOurs(type, index) || channel >= kChannels) return kFailed;
    Device& d = device();
    std::lock_guard lock(d.mu);
    if (!d.open) return kFailed;
    // Reset stops the channel; it must be started again.
    d.channels[channel].port.reset();
    return kVciOk;
}

#ifndef STANDIN_WITHOUT_VCI_TRANSMIT
STANDIN_EXPORT uint32_t VCI_Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames,
                                     uint32_t count) {
    auto port = startedPort(type, index, channel);
    if (!port || !frames) return kFailed;
    {
        std::lock_guard lock(device().mu);
        if (device().refuse_transmit) return kFailed;
    }
    uint32_t sent = 0;
    for (; sent < count; ++sent) {
        const VCI_CAN_OBJ& f = frames[sent];
        canbus::Frame frame;
        frame.id = f.ID;
        frame.extended = f.ExternFlag != 0;
        frame.remote = f.RemoteFlag != 0;
        frame.length = f.DataLen;
        if (frame.length > 8 || frame.id > (frame.extended ? canbus::kMaxExtendedId : canbus::kMaxStandardId)) break;
        if (!frame.remote) std::copy(f.Data, f.Data + frame.length, frame.data.begin());
        if (!port->Send(frame)) break;
    }
    return sent;
}
#endif

#ifndef STANDIN_WITHOUT_VCI_RECEIVE
STANDIN_EXPORT uint32_t VCI_Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames,
                                    uint32_t count, int32_t wait_ms) {
    auto port = startedPort(type, index, channel);
    if (!port || !frames || count == 0) return 0;
    int wait = std::max(wait_ms, 0);
    {
        std::lock_guard lock(device().mu);
        long long& left = device().receive_errors_left;
        if (left != 0) {
            if (left > 0) --left;
            return kReceiveError;
        }
        if (device().ignore_receive_wait) wait = 0;
    }
    // Waits for the first frame only; the others are those already there.
    uint32_t got = 0;
    while (got < count) {
        auto frame = port->Receive(got == 0 ? wait : 0);
        if (!frame) break;
        copyFrame(*frame, port, frames[got]);
        ++got;
    }
    return got;
}
#endif

STANDIN_EXPORT uint32_t VCI_ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) {
    auto port = startedPort(type, index, channel);
    if (!port) return kFailed;
    port->Drain();
    return kVciOk;
}

STANDIN_EXPORT uint32_t VCI_GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) {
    auto port = startedPort(type, index, channel);
    return port ? static_cast<uint32_t>(port->Pending()) : 0;
}

}  // extern "C"
