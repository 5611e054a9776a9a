#include "driver/cxcan/driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "driver/cxcan/binding.h"
#include "log/logger.h"

namespace tarvel::driver::cxcan {

namespace {

constexpr can::Vendor kCxcan{
    .not_initialized_marker = "not initialized",
    .read_error_message = "read cxcan error",
    .receive_wait = std::chrono::milliseconds(300),
    .foreign = {can::ForeignFramePolicy::Ids::Hex},
};

// The VCI receive wait for a wait: whole milliseconds, rounded up so that a
// wait is never cut short (a frame cannot arrive within 0 ms of waiting).
int32_t readWait_ms(std::chrono::nanoseconds wait) {
    if (wait <= std::chrono::nanoseconds::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
}

std::optional<uint32_t> channelIndex(const CanPort& port) {
    if (port == "CAN1") return 0;
    if (port == "CAN2") return 1;
    return std::nullopt;
}

std::string describe(const Config& c) {
    return "{DeviceType:" + std::to_string(c.DeviceType) + " DeviceInd:" + std::to_string(c.DeviceInd) +
           " Port:" + c.Port + " BaudRate:" + std::to_string(c.BaudRate) +
           " Timeout:" + std::to_string(c.Timeout.count()) + "ns}";
}

class CxcanChannel final : public can::Channel {
public:
    // The index is computed from this->config because the parameter has been moved from by then.
    // Members are initialised in declaration order, so config must stay declared before index.
    CxcanChannel(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
        : lib(std::move(lib)), config(std::move(config)), index(channelIndex(this->config->Port)) {}

    // The port is the link's own and never changes: a wrong one refuses every request.
    Error CheckSend() const override { return index ? Error{} : Error::New("invalid can port"); }

    void Flush() override {
        // The channel buffers all traffic on its bus, also while no link uses it.
        if (Error err = lib->ClearBuffer(config->DeviceType, config->DeviceInd, *index)) {
            log::Debug("failed to clear receive buffer", {{"err", err}});
        }
    }

    Error Send(uint32_t id, std::span<const uint8_t> data) override {
        VCI_CAN_OBJ request{};
        request.ID = id;
        request.DataLen = static_cast<uint8_t>(data.size());
        std::copy(data.begin(), data.end(), request.Data);
        return lib->Transmit(config->DeviceType, config->DeviceInd, *index, request);
    }

    can::PollResult Poll(std::chrono::nanoseconds wait) override {
        ReceiveFrame read = lib->Receive(config->DeviceType, config->DeviceInd, *index, readWait_ms(wait));
        if (read.error) return {std::nullopt, read.error};
        if (!read.frame) return {};
        can::ReceivedFrame frame;
        frame.id = read.frame->ID;
        frame.standard_data = read.frame->ExternFlag == 0 && read.frame->RemoteFlag == 0;
        frame.extended = read.frame->ExternFlag != 0;
        frame.remote = read.frame->RemoteFlag != 0;
        frame.length = read.frame->DataLen;
        std::copy(std::begin(read.frame->Data), std::end(read.frame->Data), frame.data.begin());
        return {frame, {}};
    }

    bool NeedRetryOnBusError() override { return lib->NeedRetryOnBusError(); }

    Error Drain() override { return {}; }

    Error Close() override {
        // The adapter counts its users; a second Close must not give up another's use.
        if (closed.exchange(true)) return {};
        // The flag is set before this call, so of two threads closing at once only one gets here.
        // It stays set when the call fails, and a later Close then returns without calling again.
        return lib->CloseDevice(config->DeviceType, config->DeviceInd);
    }

private:
    const std::shared_ptr<Lib> lib;
    const std::shared_ptr<const Config> config;
    const std::optional<uint32_t> index;
    std::atomic<bool> closed{false};
};

}  // namespace

// config is copied into the channel, not moved, because its Timeout is still read for the last
// argument.
Driver::Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
    : can::FrameDriver(std::make_unique<CxcanChannel>(std::move(lib), config), kCxcan, config->Timeout) {}

Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config) {
    log::Debug("cxcan new driver", {{"config", describe(config)}});
    // One immutable copy serves both the binding and the driver, so the caller's Config need not
    // outlive this call.
    auto shared = std::make_shared<const Config>(config);
    auto lib = NewCXCanLib(shared);
    if (!lib.ok()) return lib.error();
    return std::unique_ptr<DriverProto>(std::make_unique<Driver>(std::move(*lib), std::move(shared)));
}

}  // namespace tarvel::driver::cxcan
