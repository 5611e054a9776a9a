// A simulated PCAN-Basic library on the virtual CAN bus, for tests and the
// demo. It exports the PCAN-Basic entry points the PCAN binding resolves, with
// the statuses that binding relies on; PCAN-USB channels 1 to 8 (handles 0x51
// to 0x58) are participants of the bus named by TARVEL_SIM_CAN_HUB.
//
// Test knobs, read by CAN_Initialize (and, for the first one, by CAN_GetValue):
//   TARVEL_SIM_PCAN_VIEW_BTR=CODE    PCAN-View holds the channels at bit-rate
//                                    code CODE (0: a rate it cannot tell);
//                                    initialising at another code is refused
//   TARVEL_SIM_PCAN_READ_STATUS=S[,N] the next N reads (all when N is absent)
//                                    answer status S, for example 0x10 (bus off)
//   TARVEL_SIM_PCAN_WRITE_STATUS=S   every write is refused with status S
//   TARVEL_SIM_PCAN_RECEIVE_EVENT=none the channel offers no receive event, as
//                                    an older library: PCAN_RECEIVE_EVENT is
//                                    an unknown parameter
//
// The receive event (PCAN_RECEIVE_EVENT), as PCAN-Basic has it on each
// system: on Linux CAN_GetValue gives a descriptor that is readable while
// received frames wait; on Windows CAN_SetValue takes an event handle, which
// the channel sets whenever a frame arrives (and a null handle to stop).
//
// Built without CAN_GetErrorText when STANDIN_WITHOUT_CAN_GETERRORTEXT is set.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bus_port.h"
#include "driver/pcan/types.h"

using namespace tarvel::driver::pcan;
using tarvel::sim::standins::BusPort;
using tarvel::sim::standins::Knob;
using tarvel::sim::standins::KnobNumber;
namespace canbus = tarvel::sim::canbus;

namespace {

// Statuses beyond those the binding names.
constexpr TPCANStatus kXmtFull = 0x00001;
constexpr TPCANStatus kHwInUse = 0x00400;
constexpr TPCANStatus kIllHw = 0x01400;
constexpr TPCANStatus kIllParamType = 0x04000;
constexpr TPCANStatus kIllParamVal = 0x08000;
constexpr TPCANStatus kIllData = 0x20000;
constexpr TPCANStatus kIllOperation = 0x8000000;

// Bits of MSGTYPE that can be combined: an extended remote frame carries 0x03.
constexpr TPCANMessageType kMessageRtr = 0x01;
constexpr TPCANMessageType kMessageExtended = 0x02;

constexpr TPCANHandle kFirstUsb = PCAN_USBBUS1;
constexpr size_t kUsbChannels = 8;

struct Channel {
    std::mutex mu;
    bool initialized = false;
    TPCANBaudrate btr = 0;
    uint32_t busoff_autoreset = PCAN_PARAMETER_OFF;
    std::shared_ptr<BusPort> port;
    TPCANStatus read_status = PCAN_ERROR_OK;
    long long read_status_left = 0;  // < 0: for every read
    TPCANStatus write_status = PCAN_ERROR_OK;
    bool offers_event = true;
    void* event = nullptr;  // the handle CAN_SetValue gave (Windows)
};

// Built in place on the first call and kept for the life of the process; the mutex in Channel
// rules out copying or moving the elements.
std::array<Channel, kUsbChannels>& channels() {
    static std::array<Channel, kUsbChannels> all;
    return all;
}

// Relies on the USB handles being consecutive: 0x51 gives element 0 and 0x58 element 7, while 0x50
// and 0x59 give null.
Channel* find(TPCANHandle handle) {
    if (handle < kFirstUsb || handle >= kFirstUsb + kUsbChannels) return nullptr;
    return &channels()[handle - kFirstUsb];
}

// The bit-rate code a PCAN-View monitor holds the channels at, if one does.
std::optional<uint16_t> pcanView() {
    // Read from the environment on each call, so a change shows at once. A code of 0 comes back as
    // a present value, which callers must tell apart from an absent one.
    auto code = KnobNumber("TARVEL_SIM_PCAN_VIEW_BTR");
    if (!code) return std::nullopt;
    return static_cast<uint16_t>(*code);
}

void readKnobs(Channel& c) {
    c.read_status = PCAN_ERROR_OK;
    c.read_status_left = 0;
    const std::string read = Knob("TARVEL_SIM_PCAN_READ_STATUS");
    const size_t comma = read.find(',');
    if (auto status = tarvel::sim::standins::ParseNumber(read.substr(0, comma))) {
        c.read_status = static_cast<TPCANStatus>(*status);
        auto count =
            comma == std::string::npos ? std::nullopt : tarvel::sim::standins::ParseNumber(read.substr(comma + 1));
        c.read_status_left = count ? static_cast<long long>(*count) : -1;
    }
    c.write_status = static_cast<TPCANStatus>(KnobNumber("TARVEL_SIM_PCAN_WRITE_STATUS").value_or(PCAN_ERROR_OK));
    c.offers_event = Knob("TARVEL_SIM_PCAN_RECEIVE_EVENT") != "none";
}

// Matches whole status values, not bits: a combination such as 0x11 (transmit buffer full and bus
// off) has no text and gives null.
[[maybe_unused]] const char* textOf(TPCANStatus status) {
    switch (status) {
        case PCAN_ERROR_OK: return "No error";
        case kXmtFull: return "Transmit buffer in CAN controller is full";
        case PCAN_ERROR_BUSHEAVY: return "Bus error: an error counter reached the 'heavy' limit";
        case PCAN_ERROR_BUSOFF: return "Bus error: the CAN controller is in bus-off state";
        case PCAN_ERROR_QRCVEMPTY: return "Receive queue is empty";
        case kHwInUse: return "The hardware is already in use by a PCAN client";
        case kIllHw: return "The channel's hardware is not present";
        case kIllParamType: return "Invalid parameter";
        case kIllParamVal: return "Invalid parameter value";
        case kIllData: return "Invalid data, function, or action";
        case PCAN_ERROR_INITIALIZE:
            return "A PCAN Channel has not been initialized yet or the initialization process has failed";
        case kIllOperation: return "Invalid operation: the channel is held at another bit rate";
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

// Every check, and joining the bus, comes before the first change to the channel, so a refused
// call leaves it as it was and can be repeated.
STANDIN_EXPORT TPCANStatus CAN_Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType, uint32_t, uint16_t) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    std::lock_guard lock(c->mu);
    if (c->initialized) return kHwInUse;
    auto view = pcanView();
    // With the monitor at 0x1C, btr 0x1C passes and 0x14 is refused; a monitor code of 0 lets any
    // btr through.
    if (view && *view != 0 && *view != btr) return kIllOperation;
    auto port = BusPort::Join();
    if (!port) return kIllHw;
    readKnobs(*c);
    c->port = std::move(port);
    c->btr = btr;
    c->busoff_autoreset = PCAN_PARAMETER_OFF;
    c->initialized = true;
    return PCAN_ERROR_OK;
}

STANDIN_EXPORT TPCANStatus CAN_Uninitialize(TPCANHandle channel) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    std::lock_guard lock(c->mu);
    if (!c->initialized) return PCAN_ERROR_INITIALIZE;
    c->initialized = false;
    c->port.reset();
    c->event = nullptr;
    return PCAN_ERROR_OK;
}

STANDIN_EXPORT TPCANStatus CAN_Reset(TPCANHandle channel) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    std::shared_ptr<BusPort> port;
    {
        std::lock_guard lock(c->mu);
        if (!c->initialized) return PCAN_ERROR_INITIALIZE;
        port = c->port;
    }
    // Drained outside the channel's lock, on a copy that keeps the port alive should the channel
    // be uninitialised meanwhile. The channel stays initialised on the same port, so time stamps
    // run on and the status knobs stay in force.
    port->Drain();
    return PCAN_ERROR_OK;
}

STANDIN_EXPORT TPCANStatus CAN_GetStatus(TPCANHandle channel) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    std::lock_guard lock(c->mu);
    if (!c->initialized) return PCAN_ERROR_INITIALIZE;
    // Shows the injected status without using up a read: with "0x10,2" this answers 0x10 until two
    // reads have returned it, then no error.
    return c->read_status_left != 0 ? c->read_status : PCAN_ERROR_OK;
}

STANDIN_EXPORT TPCANStatus CAN_Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    if (!message) return kIllParamVal;
    std::shared_ptr<BusPort> port;
    {
        std::lock_guard lock(c->mu);
        if (!c->initialized) return PCAN_ERROR_INITIALIZE;
        // An injected status is answered before the bus is looked at, so waiting frames stay there
        // for later reads. A count of 1 drops to 0 here and still returns the status; the next
        // read goes to the bus. A negative count is left alone.
        if (c->read_status_left != 0) {
            if (c->read_status_left > 0) --c->read_status_left;
            return c->read_status;
        }
        port = c->port;
    }
    // PCAN-Basic's read never waits.
    auto frame = port->Receive(0);
    if (!frame) return PCAN_ERROR_QRCVEMPTY;
    *message = TPCANMsg{};
    message->ID = frame->id;
    message->MSGTYPE =
        static_cast<TPCANMessageType>((frame->extended ? kMessageExtended : 0) | (frame->remote ? kMessageRtr : 0));
    message->LEN = frame->length;
    std::copy(frame->data.begin(), frame->data.end(), message->DATA);
    // The stamp is optional, and is the time of this read since the port was opened, not the time
    // of arrival. For 1234567 microseconds, millis is 1234 and micros 567; millis_overflow counts
    // how often the milliseconds have passed 32 bits.
    if (timestamp) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - port->Opened())
                .count();
        const auto ms = static_cast<uint64_t>(us / 1000);
        timestamp->millis = static_cast<uint32_t>(ms);
        timestamp->millis_overflow = static_cast<uint16_t>(ms >> 32);
        timestamp->micros = static_cast<uint16_t>(us % 1000);
    }
    return PCAN_ERROR_OK;
}

STANDIN_EXPORT TPCANStatus CAN_Write(TPCANHandle channel, TPCANMsg* message) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    if (!message) return kIllParamVal;
    std::shared_ptr<BusPort> port;
    {
        std::lock_guard lock(c->mu);
        if (!c->initialized) return PCAN_ERROR_INITIALIZE;
        // A refused write ends here, before the message is checked, and puts nothing on the bus.
        if (c->write_status != PCAN_ERROR_OK) return c->write_status;
        port = c->port;
    }
    canbus::Frame frame;
    frame.extended = (message->MSGTYPE & kMessageExtended) != 0;
    frame.remote = (message->MSGTYPE & kMessageRtr) != 0;
    frame.id = message->ID;
    frame.length = message->LEN;
    // The id limit depends on the extended flag, so that must be set first. The length check has
    // to stay ahead of the copy below, which trusts LEN to be at most 8.
    if (frame.length > 8 || frame.id > (frame.extended ? canbus::kMaxExtendedId : canbus::kMaxStandardId)) {
        return kIllData;
    }
    // A remote frame asks for data and carries none, so only its length is passed on.
    if (!frame.remote) std::copy(message->DATA, message->DATA + frame.length, frame.data.begin());
    return port->Send(frame) ? PCAN_ERROR_OK : kXmtFull;
}

STANDIN_EXPORT TPCANStatus CAN_GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    if (!buffer) return kIllParamVal;
    std::lock_guard lock(c->mu);
    switch (parameter) {
        case PCAN_CHANNEL_CONDITION: {
            if (length < 4) return kIllParamVal;
            uint32_t condition = PCAN_CHANNEL_UNAVAILABLE;
            if (pcanView()) {
                condition = PCAN_CHANNEL_PCANVIEW;
            } else if (c->initialized) {
                condition = PCAN_CHANNEL_OCCUPIED;
            } else if (!Knob("TARVEL_SIM_CAN_HUB").empty()) {
                condition = PCAN_CHANNEL_AVAILABLE;
            }
            std::memcpy(buffer, &condition, 4);
            return PCAN_ERROR_OK;
        }
        case PCAN_BITRATE_INFO_BTR: {
            if (length < 2) return kIllParamVal;
            uint16_t btr = 0;
            if (c->initialized) {
                btr = c->btr;
            } else if (auto view = pcanView()) {
                btr = *view;
            } else {
                return PCAN_ERROR_INITIALIZE;
            }
            std::memcpy(buffer, &btr, 2);
            return PCAN_ERROR_OK;
        }
        case PCAN_BUSOFF_AUTORESET:
            if (length < 4) return kIllParamVal;
            if (!c->initialized) return PCAN_ERROR_INITIALIZE;
            std::memcpy(buffer, &c->busoff_autoreset, 4);
            return PCAN_ERROR_OK;
        case PCAN_RECEIVE_EVENT: {
            if (!c->initialized) return PCAN_ERROR_INITIALIZE;
            if (!c->offers_event) return kIllParamType;
            const int fd = c->port->ReadableDescriptor();
            if (fd < 0) {
                // Windows: the handle that was set, if any.
                if (length < sizeof c->event) return kIllParamVal;
                std::memcpy(buffer, &c->event, sizeof c->event);
                return PCAN_ERROR_OK;
            }
            if (length < sizeof fd) return kIllParamVal;
            std::memcpy(buffer, &fd, sizeof fd);
            return PCAN_ERROR_OK;
        }
        default: return kIllParamType;
    }
}

STANDIN_EXPORT TPCANStatus CAN_SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    Channel* c = find(channel);
    if (!c) return kIllHw;
    if (!buffer) return kIllParamVal;
    std::lock_guard lock(c->mu);
    switch (parameter) {
        case PCAN_BUSOFF_AUTORESET: {
            if (length < 4) return kIllParamVal;
            if (!c->initialized) return PCAN_ERROR_INITIALIZE;
            uint32_t value = 0;
            std::memcpy(&value, buffer, 4);
            if (value != PCAN_PARAMETER_ON && value != PCAN_PARAMETER_OFF) return kIllParamVal;
            c->busoff_autoreset = value;
            return PCAN_ERROR_OK;
        }
        case PCAN_RECEIVE_EVENT: {
            if (!c->initialized) return PCAN_ERROR_INITIALIZE;
            if (!c->offers_event) return kIllParamType;
            void* event = nullptr;
            if (length < sizeof event) return kIllParamVal;
            std::memcpy(&event, buffer, sizeof event);
            // Only where the system's receive event is one the caller hands in (Windows).
            if (!c->port->SetArrivalEvent(event)) return kIllParamType;
            c->event = event;
            return PCAN_ERROR_OK;
        }
        default: return kIllParamType;
    }
}

#ifndef STANDIN_WITHOUT_CAN_GETERRORTEXT
STANDIN_EXPORT TPCANStatus CAN_GetErrorText(TPCANStatus error, uint16_t language, char* buffer) {
    if (!buffer) return kIllParamVal;
    // English (0x09) and the neutral language (0x00) only.
    if (language != PCAN_LANGUAGE_ENGLISH && language != 0) return kIllParamVal;
    const char* text = textOf(error);
    if (!text) return kIllParamVal;
    const size_t n = std::min(std::strlen(text), PCAN_ERROR_TEXT_SIZE - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return PCAN_ERROR_OK;
}
#endif

}  // extern "C"
