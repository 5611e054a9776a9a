#include "driver/pcan/driver.h"

#include <algorithm>
#include <chrono>

#include "driver/pcan/binding.h"
#include "log/logger.h"

namespace tarvel::driver::pcan {

namespace {

constexpr can::Vendor kPcan{
    .not_initialized_marker = "A PCAN Channel has not been initialized",
    .read_error_message = "read pcan error",
    .receive_wait = std::chrono::milliseconds(1000),
    .foreign = {can::ForeignFramePolicy::Ids::Numbers},
};

// The receive event of the channel, or null (polled then) when the library offers none.
std::unique_ptr<platform::LibrarySignal> receiveEvent(Lib& lib, TPCANHandle channel) {
    auto event = lib.ReceiveEvent(channel);
    if (event.ok()) return std::move(event.value());
    log::Debug("no PCAN receive event, polling the channel", {{"err", event.error()}});
    return nullptr;
}

class PcanChannel final : public can::Channel {
public:
    PcanChannel(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
        : lib(std::move(lib)), config(std::move(config)), event(receiveEvent(*this->lib, this->config->Channel)) {}

    Error CheckSend() const override { return {}; }

    // With no return value, the debug log is the one trace of a failed reset.
    void Flush() override {
        if (Error err = lib->Reset(config->Channel)) log::Debug("failed to reset channel", {{"err", err}});
    }

    Error Send(uint32_t id, std::span<const uint8_t> data) override {
        TPCANMsg request{};
        request.ID = id;
        request.MSGTYPE = PCAN_MESSAGE_STANDARD;
        request.LEN = static_cast<uint8_t>(data.size());
        std::copy(data.begin(), data.end(), request.DATA);
        return lib->Write(config->Channel, request);
    }

    // Reads; when nothing waits, waits for the receive event and reads again.
    // A read that recovered from a bus error is followed by the next read at
    // once, as without the event: the bus may still be in error.
    can::PollResult Poll(std::chrono::nanoseconds wait) override {
        ReadResult read = lib->Read(config->Channel);
        if (!read.error && !read.message && !read.recovered && waitForFrame(wait)) read = lib->Read(config->Channel);
        if (read.error) return {std::nullopt, read.error};
        if (!read.message) return {};
        can::ReceivedFrame frame;
        frame.id = read.message->ID;
        // Any type bit (remote, extended, FD, echo, error, status) makes it no answer.
        frame.standard_data = read.message->MSGTYPE == PCAN_MESSAGE_STANDARD;
        frame.extended = (read.message->MSGTYPE & PCAN_MESSAGE_EXTENDED) != 0;
        frame.remote = (read.message->MSGTYPE & PCAN_MESSAGE_RTR) != 0;
        frame.length = read.message->LEN;
        std::copy(std::begin(read.message->DATA), std::end(read.message->DATA), frame.data.begin());
        return {frame, {}};
    }

    bool NeedRetryOnBusError() override { return lib->NeedRetryOnBusError(); }

    // A failed reset is logged but not returned: callers see success even when old frames may
    // still be queued.
    Error Drain() override {
        if (Error err = lib->Reset(config->Channel)) log::Warn("failed to reset channel", {{"err", err}});
        return {};
    }

    Error Close() override {
        // The library must not signal an event that is about to go.
        if (event) event->Release();
        return lib->Uninitialize(config->Channel);
    }

private:
    // True when the event came: a frame may be waiting.
    bool waitForFrame(std::chrono::nanoseconds wait) {
        if (!event || eventFailed || wait <= std::chrono::nanoseconds::zero()) return false;
        switch (event->WaitFor(wait)) {
            case platform::LibrarySignal::Wait::Signalled: return true;
            case platform::LibrarySignal::Wait::TimedOut: return false;
            case platform::LibrarySignal::Wait::Failed: break;
        }
        log::Debug("PCAN receive event failed, polling the channel");
        eventFailed = true;
        return false;
    }

    const std::shared_ptr<Lib> lib;
    const std::shared_ptr<const Config> config;
    const std::unique_ptr<platform::LibrarySignal> event;
    // Only the one Write of the moment polls, so this needs no lock.
    bool eventFailed = false;
};

}  // namespace

// `config` is copied, not moved, because config->Timeout is read in the same argument list and the
// order of evaluation is unspecified.
Driver::Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
    : can::FrameDriver(std::make_unique<PcanChannel>(std::move(lib), config), kPcan, config->Timeout) {}

Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config) {
    auto shared = std::make_shared<const Config>(config);
    auto lib = NewPCanLib(shared);
    if (!lib.ok()) return lib.error();
    return std::unique_ptr<DriverProto>(std::make_unique<Driver>(std::move(*lib), std::move(shared)));
}

}  // namespace tarvel::driver::pcan
