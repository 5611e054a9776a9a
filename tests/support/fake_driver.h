// A scripted link driver for the exchange engine's tests.
//
// Each Write takes the next answer from the script (or asks `server` for
// it) and queues its pieces; Receive hands the pieces out one per call and
// then reports silence, as an RS-232 port does after its read timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::testing {

using Frame = std::vector<uint8_t>;

struct ScriptedAnswer {
    std::vector<Frame> pieces;  // what successive Receives deliver; none = silence
    Error receive_error;        // reported by the Receive after the pieces, if set
};

class FakeDriver : public driver::DriverProto {
public:
    explicit FakeDriver(driver::DriverRule rule = {true, true}) : rule_(rule) {}

    // Script: one entry per Write, in order.
    void Answer(std::vector<Frame> pieces, Error receive_error = {}) {
        std::lock_guard lock(mu_);
        script_.push_back({std::move(pieces), receive_error});
    }
    // Instead of a script: computes the answer frame of each request (nullopt = silence).
    std::function<std::optional<Frame>(const Frame&)> server;
    // Every Receive that finds nothing reports this error instead of silence (CAN drivers do).
    Error silence_error;
    // A link that never falls silent once the scripted pieces are out: a
    // piece of never_silent_piece bytes every never_silent_pause.
    bool never_silent = false;
    size_t never_silent_piece = 10;
    std::chrono::milliseconds never_silent_pause{0};
    // What the driver says its answer wait is.
    std::chrono::milliseconds answer_wait{300};
    // Each Write blocks this long first (or until Close); tests change it while writes run.
    std::atomic<std::chrono::milliseconds> write_block{std::chrono::milliseconds(0)};

    std::vector<Frame> Writes() const {
        std::lock_guard lock(mu_);
        return writes_;
    }
    std::vector<std::chrono::nanoseconds> Timeouts() const {
        std::lock_guard lock(mu_);
        return timeouts_;
    }
    int ConcurrentWritesSeen() const { return max_concurrent_writes_; }
    bool Closed() const { return closed_; }

    Error Close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
        return {};
    }
    Error Drain() override { return {}; }
    driver::DriverRule GetRule() const override { return rule_; }

    std::chrono::milliseconds AnswerWait() const override { return answer_wait; }

    driver::ReceiveResult Receive(int64_t) override {
        std::unique_lock lock(mu_);
        if (closed_) return {0, {}, Error::New("Port has been closed: closed")};
        if (!pending_.empty()) {
            Frame piece = std::move(pending_.front());
            pending_.pop_front();
            const auto n = static_cast<int64_t>(piece.size());
            return {n, std::move(piece), {}};
        }
        if (never_silent) {
            lock.unlock();
            if (never_silent_pause.count() > 0) std::this_thread::sleep_for(never_silent_pause);
            return {static_cast<int64_t>(never_silent_piece), Frame(never_silent_piece, 0x55), {}};
        }
        if (pending_error_) {
            Error e = pending_error_;
            pending_error_ = {};
            return {0, {}, e};
        }
        if (silence_error) return {0, {}, silence_error};
        return {0, Frame(10, 0), {}};
    }

    Error SetReadTimeout(std::chrono::nanoseconds t) override {
        std::lock_guard lock(mu_);
        timeouts_.push_back(t);
        return {};
    }

    driver::WriteResult Write(int64_t, std::span<const uint8_t> frame) override {
        const int inside = ++writes_inside_;
        if (inside > max_concurrent_writes_) max_concurrent_writes_ = inside;
        {
            std::unique_lock lock(mu_);
            const std::chrono::milliseconds block = write_block.load();
            if (block.count() > 0) cv_.wait_for(lock, block, [&] { return closed_; });
        }
        std::lock_guard lock(mu_);
        --writes_inside_;
        if (closed_) return {0, Error::New("Port has been closed: closed")};
        Frame request(frame.begin(), frame.end());
        writes_.push_back(request);
        if (server) {
            if (auto answer = server(request)) pending_.push_back(*answer);
        } else if (!script_.empty()) {
            ScriptedAnswer a = std::move(script_.front());
            script_.pop_front();
            for (auto& p : a.pieces) pending_.push_back(std::move(p));
            pending_error_ = a.receive_error;
        }
        return {static_cast<int64_t>(frame.size()), {}};
    }

private:
    const driver::DriverRule rule_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<ScriptedAnswer> script_;
    std::deque<Frame> pending_;
    Error pending_error_;
    std::vector<Frame> writes_;
    std::vector<std::chrono::nanoseconds> timeouts_;
    bool closed_ = false;
    std::atomic<int> writes_inside_{0};
    std::atomic<int> max_concurrent_writes_{0};
};

// Appends the RS-232 checksum to 9 bytes.
Frame WithChecksum(Frame nine);
// Parses "01 4B 41 ..." into bytes.
Frame Hex(const char* text);
// Formats bytes as "01 4B 41 ...".
std::string HexText(const Frame& frame);

// Captures the process logger's records while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<log::Record> Records() const;
    // Records with this message.
    std::vector<log::Record> With(const std::string& message) const;

private:
    mutable std::mutex mu_;
    std::vector<log::Record> records_;
    log::Sink previous_;
};

}  // namespace tarvel::testing
