// The CAN link driver both vendors share: one 8-byte command frame per CAN
// data frame, the request with identifier 0x600 + node, the answer with
// 0x580 + node, over one vendor's Channel.
//
// The exchange runs inside Write: it drops what the channel holds from
// before, sends the request and polls the channel until the answer arrives
// or the deadline passes, then leaves the answer's data bytes for Receive.
// There is no background receiver. The engine runs the two halves apart
// (SendRequest on its writer thread, AwaitAnswer on the caller's), so that
// the answer is polled by the thread that waits for it. Only an 11-bit data frame with the
// answer's identifier is the answer; every other frame is passed over.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/can/answer_slot.h"
#include "driver/can/channel.h"
#include "driver/driver.h"

namespace tarvel::driver::can {

// How a frame with another identifier than the answer's is reported. On a
// CANopen bus other traffic is normal (heartbeats, PDOs, SYNC, EMCY), so a
// Write logs such a frame at debug level and keeps waiting for its answer
// on both vendors; they differ only in how the identifiers are written.
struct ForeignFramePolicy {
    enum class Ids { Numbers, Hex };  // 1409, or "0x581"
    Ids ids;
};

// What else differs between the vendors' drivers.
struct Vendor {
    // A read error whose text holds it ends the Write with "not initialized".
    std::string_view not_initialized_marker;
    // Logged at warning level for each read error that is retried.
    std::string_view read_error_message;
    // How long Receive waits for the answer Write left.
    std::chrono::milliseconds receive_wait;
    ForeignFramePolicy foreign;
};

class FrameDriver : public DriverProto {
public:
    // `timeout` is the answer deadline of one Write (0: 300 ms). With a bus
    // observer installed the channel is tapped (bus_tap.h).
    FrameDriver(std::unique_ptr<Channel> channel, Vendor vendor, std::chrono::nanoseconds timeout);

    Error Close() override;
    Error Drain() override;
    DriverRule GetRule() const override { return DriverRule{false, false}; }
    // Waits up to the vendor's wait for the answer Write left; the node number plays no part.
    ReceiveResult Receive(int64_t no) override;
    ReceiveResult ReceiveBefore(int64_t no, std::chrono::steady_clock::time_point until) override;
    // The answer deadline of one Write.
    std::chrono::milliseconds AnswerWait() const override;
    // Receive has a fixed wait: accepted and ignored.
    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }
    // Queues the answer's first `length` data bytes (at most 8) and returns their count.
    WriteResult Write(int64_t no, std::span<const uint8_t> frame) override;
    // Write in two: the vendor calls that come before the answer (clearing
    // the channel, the send) on the writer thread; the polling for the answer
    // on the caller's.
    bool SplitsWrite() const override { return true; }
    WriteResult SendRequest(int64_t no, std::span<const uint8_t> frame) override;
    std::optional<WriteResult> AwaitAnswer(int64_t no, std::chrono::steady_clock::time_point until) override;
    // The request to each node in turn, back to back; a send the adapter
    // refuses (its transmit queue full) is tried again after a pause, until
    // the queue has taken none for kRefusedSendsFor.
    bool SendsToMany() const override { return true; }
    Error SendToEach(std::span<const int64_t> nodes, std::span<const uint8_t> frame,
                     std::chrono::steady_clock::time_point until) override;
    Result<std::vector<NodeAnswer>> CollectAnswers(std::span<const int64_t> nodes,
                                                   std::chrono::steady_clock::time_point until) override;

    static constexpr std::chrono::milliseconds kRefusedSendsFor{100};
    static constexpr std::chrono::milliseconds kRefusedSendPause{1};

private:
    void logForeign(uint32_t expected, uint32_t got) const;
    // A read error of the poll for `no`'s answer: the error to end with, or
    // (with `retry`) empty to go on polling, logged and after a pause.
    Error onReadError(const Error& err, bool retry, int64_t no) const;
    // Polls the channel until `end`, handing each standard data frame to
    // `take` (bool(const ReceivedFrame&)), which returns true when the wait
    // is over; the error of a read that ends it, or empty.
    template <typename Take>
    Error pollFrames(std::chrono::steady_clock::time_point end, int64_t no, Take&& take);

    const std::unique_ptr<Channel> channel;
    const Vendor vendor;
    const std::chrono::nanoseconds timeout;
    AnswerSlot receivedData;
    // The answer deadline of the last request sent; set by SendRequest (or
    // SendToEach), read by the AwaitAnswer (or CollectAnswers) after it (the
    // engine orders the two).
    std::chrono::steady_clock::time_point answerDeadline{};
};

}  // namespace tarvel::driver::can
