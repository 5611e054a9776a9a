#include "driver/can/frame_driver.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "driver/can/bus_tap.h"
#include "driver/can/exchange.h"
#include "driver/can/poll_pacer.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::can {

namespace {

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace

FrameDriver::FrameDriver(std::unique_ptr<Channel> channel, Vendor vendor, std::chrono::nanoseconds timeout)
    : channel(TapChannel(std::move(channel))), vendor(vendor), timeout(timeout) {}

WriteResult FrameDriver::Write(int64_t no, std::span<const uint8_t> frame) {
    WriteResult sent = SendRequest(no, frame);
    if (sent.error) return sent;
    return *AwaitAnswer(no, std::chrono::steady_clock::time_point::max());
}

WriteResult FrameDriver::SendRequest(int64_t no, std::span<const uint8_t> frame) {
    if (frame.size() != kFrameLength) return {0, driver::Errors().InvalidDataLength};
    if (Error err = channel->CheckSend()) return {0, err};
    receivedData.Clear();
    // Whatever waits in the channel now came before this request and cannot
    // be its answer: a late answer to an exchange that already failed would
    // otherwise be taken for this one's.
    channel->Flush();
    if (Error err = channel->Send(RequestId(no), frame.first<kFrameLength>())) return {0, err};
    answerDeadline = AnswerDeadline(timeout);
    return {static_cast<int64_t>(kFrameLength), {}};
}

template <typename Take>
Error FrameDriver::pollFrames(std::chrono::steady_clock::time_point end, int64_t no, Take&& take) {
    PollPacer pacer(end);
    const bool retry = channel->NeedRetryOnBusError();
    while (std::chrono::steady_clock::now() < end) {
        PollResult read = pacer.Poll(*channel);
        if (read.error) {
            if (Error err = onReadError(read.error, retry, no)) return err;
            continue;
        }
        if (!read.frame) continue;
        if (!read.frame->standard_data) {
            // An extended or remote frame with an answer's number is still no answer.
            if (log::Enabled(log::Level::Debug))
                log::Debug("received frame of another kind", {{"got", hex(read.frame->id)}});
            continue;
        }
        if (take(*read.frame)) break;
    }
    return {};
}

std::optional<WriteResult> FrameDriver::AwaitAnswer(int64_t no, std::chrono::steady_clock::time_point until) {
    const auto deadline = answerDeadline;
    const uint32_t expected = AnswerId(no);
    std::optional<size_t> answered;
    Error err = pollFrames(std::min(deadline, until), no, [&](const ReceivedFrame& frame) {
        if (frame.id != expected) {
            logForeign(expected, frame.id);
            return false;
        }
        // Only the bytes the frame carries: a short answer must fail the
        // engine's length check, never pass as a value with made-up bytes.
        const size_t count = std::min<size_t>(frame.length, frame.data.size());
        receivedData.Put(std::vector<uint8_t>(frame.data.begin(), frame.data.begin() + count));
        answered = count;
        return true;
    });
    if (err) return WriteResult{0, err};
    if (answered) return WriteResult{static_cast<int64_t>(*answered), {}};
    // The caller's bound came first: the link's own wait is not over.
    if (until < deadline) return std::nullopt;
    return WriteResult{0, driver::Errors().NoAcknowledge};
}

Error FrameDriver::SendToEach(std::span<const int64_t> nodes, std::span<const uint8_t> frame,
                              std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    if (frame.size() != kFrameLength) return driver::Errors().InvalidDataLength;
    if (Error err = channel->CheckSend()) return err;
    receivedData.Clear();
    channel->Flush();
    auto taken = Clock::now();  // when the adapter last took a frame
    for (size_t i = 0; i < nodes.size();) {
        Error err = channel->Send(RequestId(nodes[i]), frame.first<kFrameLength>());
        const auto now = Clock::now();
        if (!err) {
            taken = now;
            ++i;
            continue;
        }
        // A transmit queue that is full empties at the bus's pace.
        if (now - taken >= kRefusedSendsFor || now + kRefusedSendPause >= until) return err;
        std::this_thread::sleep_for(kRefusedSendPause);
    }
    answerDeadline = AnswerDeadline(timeout);
    return {};
}

Result<std::vector<NodeAnswer>> FrameDriver::CollectAnswers(std::span<const int64_t> nodes,
                                                            std::chrono::steady_clock::time_point until) {
    std::vector<NodeAnswer> answers;
    if (nodes.empty()) return answers;
    // The nodes asked, by their answer identifier, and whether each has
    // answered; a node asked twice answers once.
    struct Awaited {
        int64_t no;
        bool answered;
    };
    std::map<uint32_t, Awaited> awaited;
    for (int64_t no : nodes) awaited.emplace(AnswerId(no), Awaited{no, false});
    Error err = pollFrames(std::min(answerDeadline, until), nodes.front(), [&](const ReceivedFrame& frame) {
        auto it = awaited.find(frame.id);
        if (it == awaited.end() || it->second.answered) {
            if (log::Enabled(log::Level::Debug)) log::Debug("received frame of no node asked", {{"got", hex(frame.id)}});
            return false;
        }
        it->second.answered = true;
        // Only the bytes the frame carries, as for one node's answer.
        const size_t count = std::min<size_t>(frame.length, frame.data.size());
        answers.push_back({it->second.no, std::vector<uint8_t>(frame.data.begin(), frame.data.begin() + count),
                           std::chrono::steady_clock::now()});
        return answers.size() == awaited.size();
    });
    if (err) return err;
    return answers;
}

Error FrameDriver::onReadError(const Error& err, bool retry, int64_t no) const {
    return OnReadError(err, vendor.not_initialized_marker, retry, vendor.read_error_message, no);
}

void FrameDriver::logForeign(uint32_t expected, uint32_t got) const {
    if (!log::Enabled(log::Level::Debug)) return;
    if (vendor.foreign.ids == ForeignFramePolicy::Ids::Hex) {
        log::Debug("received message with different ID", {{"expected", hex(expected)}, {"got", hex(got)}});
    } else {
        log::Debug("received message with different ID", {{"expected", unsigned{expected}}, {"got", unsigned{got}}});
    }
}

ReceiveResult FrameDriver::Receive(int64_t no) {
    return ReceiveBefore(no, std::chrono::steady_clock::time_point::max());
}

ReceiveResult FrameDriver::ReceiveBefore(int64_t, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds::zero(), vendor.receive_wait);
    auto answer = receivedData.Take(wait);
    if (!answer && wait < vendor.receive_wait) return {0, {}, {}};
    if (!answer) return {0, {}, driver::Errors().NoAcknowledge};
    const auto count = static_cast<int64_t>(answer->size());
    return {count, std::move(*answer), {}};
}

std::chrono::milliseconds FrameDriver::AnswerWait() const {
    if (timeout == std::chrono::nanoseconds::zero()) return kDefaultAnswerDeadline;
    return std::chrono::ceil<std::chrono::milliseconds>(timeout);
}

Error FrameDriver::Drain() { return channel->Drain(); }

Error FrameDriver::Close() { return channel->Close(); }

}  // namespace tarvel::driver::can
