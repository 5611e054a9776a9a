#include "driver/rs232/driver.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/serial_port.h"

namespace tarvel::driver::rs232 {

namespace {

// One Receive delivers at most one frame's length.
constexpr size_t kReceiveBytes = 10;
constexpr int64_t kReadTimeoutMs = 300;
constexpr int64_t kNanosecondsPerMs = 1'000'000;

class Rs232Driver final : public DriverProto {
public:
    explicit Rs232Driver(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

    Error Close() override { return port_->Close(); }

    Error Drain() override { return port_->Drain(); }

    DriverRule GetRule() const override { return DriverRule{true, true}; }

    ReceiveResult Receive(int64_t /*no: the frame carries the node byte*/) override {
        ReceiveResult result;
        result.buffer.assign(kReceiveBytes, 0);
        platform::SerialIo io = port_->Read(result.buffer);
        result.count = static_cast<int64_t>(io.count);
        result.error = io.end_of_stream ? Error::Wrap(io.error.Message(), EndOfStream()) : io.error;
        return result;
    }

    // The port's read timeout, shortened for this one read when `until` comes sooner.
    ReceiveResult ReceiveBefore(int64_t no, std::chrono::steady_clock::time_point until) override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int64_t left_ms = std::max<int64_t>(left.count(), 0);
        if (left_ms >= timeout_ms_) return Receive(no);
        if (Error err = port_->SetReadTimeout(left_ms)) return ReceiveResult{0, {}, err};
        ReceiveResult result = Receive(no);
        IgnoreError(port_->SetReadTimeout(timeout_ms_), "a failing port fails the next read with its error");
        return result;
    }

    Error SetReadTimeout(std::chrono::nanoseconds timeout) override {
        const int64_t ms = timeout.count() / kNanosecondsPerMs;
        Error err = port_->SetReadTimeout(ms);
        if (!err) timeout_ms_ = ms;
        return err;
    }

    // Both writes first drop what is waiting on the line: a request's answer
    // comes after the request, so anything there before is the late answer to
    // an earlier one, noise or a duplicate, and would be taken for this
    // answer. (The rest of a frame that WriteAtOnce began drops nothing new:
    // no answer comes before the whole request is in.)
    WriteResult Write(int64_t /*no: the frame carries the node byte*/, std::span<const uint8_t> frame) override {
        if (Error err = port_->DiscardInput()) return WriteResult{0, err};
        platform::SerialIo io = port_->Write(frame);
        return WriteResult{static_cast<int64_t>(io.count), io.error};
    }

    std::optional<WriteResult> WriteAtOnce(int64_t /*no*/, std::span<const uint8_t> frame) override {
        if (!platform::SerialPort::HasWriteAtOnce()) return std::nullopt;
        if (Error err = port_->DiscardInput()) return WriteResult{0, err};
        platform::SerialIo io = port_->WriteAtOnce(frame);
        return WriteResult{static_cast<int64_t>(io.count), io.error};
    }

private:
    std::unique_ptr<platform::SerialPort> port_;
    // The read timeout last set; Receive and SetReadTimeout run on one thread.
    int64_t timeout_ms_ = kReadTimeoutMs;
};

}  // namespace

Result<std::unique_ptr<DriverProto>> NewDriver(const Rs232Param& param) {
    Result<std::unique_ptr<platform::SerialPort>> port = platform::SerialPort::Open(param.Com, param.Baud);
    if (!port) return port.error();
    if (Error err = port.value()->SetReadTimeout(kReadTimeoutMs)) {
        IgnoreError(port.value()->Close(), "the failure being reported is the timeout's");
        return err;
    }
    return std::unique_ptr<DriverProto>(new Rs232Driver(std::move(port).value()));
}

Result<std::map<std::string, std::string>> ListCOMs() { return platform::ListSerialPorts(); }

}  // namespace tarvel::driver::rs232
