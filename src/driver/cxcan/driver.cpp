#include "driver/cxcan/driver.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/can/exchange.h"
#include "driver/cxcan/binding.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::cxcan {

namespace {

constexpr std::chrono::milliseconds kReceiveWait{300};
constexpr int32_t kReadWait_ms = 10;
constexpr std::string_view kNotInitializedMarker = "not initialized";

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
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

}  // namespace

Driver::Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
    : lib(std::move(lib)), config(std::move(config)) {}

WriteResult Driver::Write(int64_t no, std::span<const uint8_t> frame) {
    if (frame.size() != can::kFrameLength) return {0, driver::Errors().InvalidDataLength};
    const auto channel = channelIndex(config->Port);
    if (!channel) return {0, Error::New("invalid can port")};
    receivedData.Clear();
    // The channel buffers all traffic on its bus, also while no link uses it:
    // what waits now came before this request and cannot be its answer.
    if (Error err = lib->ClearBuffer(config->DeviceType, config->DeviceInd, *channel)) {
        log::Debug("failed to clear receive buffer", {{"err", err}});
    }

    VCI_CAN_OBJ request{};
    request.ID = can::RequestId(no);
    request.DataLen = can::kFrameLength;
    std::copy(frame.begin(), frame.end(), request.Data);
    if (Error err = lib->Transmit(config->DeviceType, config->DeviceInd, *channel, request)) return {0, err};

    const auto deadline = can::AnswerDeadline(config->Timeout);
    const bool retry = lib->NeedRetryOnBusError();
    const uint32_t expected = can::AnswerId(no);
    while (std::chrono::steady_clock::now() < deadline) {
        ReceiveFrame read = lib->Receive(config->DeviceType, config->DeviceInd, *channel, kReadWait_ms);
        if (read.error) {
            if (Error err = can::OnReadError(read.error, kNotInitializedMarker, retry, "read cxcan error", no)) {
                return {0, err};
            }
            continue;
        }
        if (!read.frame) continue;
        if (read.frame->ID != expected) {
            // Other traffic on the bus is normal; the answer may still come.
            log::Debug("received message with different ID", {{"expected", hex(expected)}, {"got", hex(read.frame->ID)}});
            continue;
        }
        // DataLen comes from the wire; the data field holds 8 bytes at most.
        const size_t count = std::min<size_t>(read.frame->DataLen, sizeof read.frame->Data);
        receivedData.Put(std::vector<uint8_t>(read.frame->Data, read.frame->Data + count));
        return {static_cast<int64_t>(count), {}};
    }
    return {0, driver::Errors().NoAcknowledge};
}

ReceiveResult Driver::Receive(int64_t) {
    auto answer = receivedData.Take(kReceiveWait);
    if (!answer) return {0, {}, driver::Errors().NoAcknowledge};
    const auto count = static_cast<int64_t>(answer->size());
    return {count, std::move(*answer), {}};
}

Error Driver::Close() {
    // The adapter counts its users; a second Close must not give up another's use.
    if (closed.exchange(true)) return {};
    return lib->CloseDevice(config->DeviceType, config->DeviceInd);
}

Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config) {
    log::Debug("cxcan new driver", {{"config", describe(config)}});
    auto shared = std::make_shared<const Config>(config);
    auto lib = NewCXCanLib(shared);
    if (!lib.ok()) return lib.error();
    return std::unique_ptr<DriverProto>(std::make_unique<Driver>(std::move(*lib), std::move(shared)));
}

}  // namespace tarvel::driver::cxcan
