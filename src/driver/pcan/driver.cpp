#include "driver/pcan/driver.h"

#include <algorithm>

#include "driver/can/exchange.h"
#include "driver/pcan/binding.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::pcan {

namespace {

constexpr std::chrono::milliseconds kReceiveWait{1000};
constexpr std::string_view kNotInitializedMarker = "A PCAN Channel has not been initialized";

}  // namespace

Driver::Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config)
    : lib(std::move(lib)), config(std::move(config)) {}

WriteResult Driver::Write(int64_t no, std::span<const uint8_t> frame) {
    if (frame.size() != can::kFrameLength) return {0, driver::Errors().InvalidDataLength};
    receivedData.Clear();
    // Whatever waits in the channel now came before this request and cannot
    // be its answer: a late answer to an exchange that already failed would
    // otherwise be taken for this one's.
    if (Error err = lib->Reset(config->Channel)) log::Debug("failed to reset channel", {{"err", err}});

    TPCANMsg request{};
    request.ID = can::RequestId(no);
    request.MSGTYPE = PCAN_MESSAGE_STANDARD;
    request.LEN = can::kFrameLength;
    std::copy(frame.begin(), frame.end(), request.DATA);
    if (Error err = lib->Write(config->Channel, request)) return {0, err};

    const auto deadline = can::AnswerDeadline(config->Timeout);
    const bool retry = lib->NeedRetryOnBusError();
    const uint32_t expected = can::AnswerId(no);
    // Polls back to back: PCAN-Basic's read never waits.
    while (std::chrono::steady_clock::now() < deadline) {
        ReadResult read = lib->Read(config->Channel);
        if (read.error) {
            if (Error err = can::OnReadError(read.error, kNotInitializedMarker, retry, "read pcan error", no)) {
                return {0, err};
            }
            continue;
        }
        if (!read.message) continue;
        if (read.message->ID != expected) {
            log::Debug("received message with different ID",
                       {{"expected", unsigned{expected}}, {"got", unsigned{read.message->ID}}});
            return {0, driver::Errors().InvalidId};
        }
        // The whole data field, whatever LEN says.
        receivedData.Put(std::vector<uint8_t>(std::begin(read.message->DATA), std::end(read.message->DATA)));
        return {can::kFrameLength, {}};
    }
    return {0, driver::Errors().NoAcknowledge};
}

ReceiveResult Driver::Receive(int64_t) {
    auto answer = receivedData.Take(kReceiveWait);
    if (!answer) return {0, {}, driver::Errors().NoAcknowledge};
    const auto count = static_cast<int64_t>(answer->size());
    return {count, std::move(*answer), {}};
}

Error Driver::Drain() {
    if (Error err = lib->Reset(config->Channel)) log::Warn("failed to reset channel", {{"err", err}});
    return {};
}

Error Driver::Close() { return lib->Uninitialize(config->Channel); }

Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config) {
    auto shared = std::make_shared<const Config>(config);
    auto lib = NewPCanLib(shared);
    if (!lib.ok()) return lib.error();
    return std::unique_ptr<DriverProto>(std::make_unique<Driver>(std::move(*lib), std::move(shared)));
}

}  // namespace tarvel::driver::pcan
