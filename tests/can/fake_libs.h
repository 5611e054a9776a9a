// Scripted adapter bindings for the CAN drivers' tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/cxcan/lib.h"
#include "driver/pcan/lib.h"

namespace tarvel::testing {

// A receive signal that a scripted library raises, as a real one does when a
// frame arrives: a wait ends when it was raised since the last wait.
class FakeSignal final : public platform::LibrarySignal {
public:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool raised = false;
        std::atomic<int> waits{0};
        std::atomic<bool> released{false};
        std::atomic<bool> fails{false};
    };

    explicit FakeSignal(std::shared_ptr<State> state) : state(std::move(state)) {}

    Wait WaitFor(std::chrono::nanoseconds wait) override {
        ++state->waits;
        if (state->fails) return Wait::Failed;
        std::unique_lock lock(state->mu);
        if (!state->cv.wait_for(lock, wait, [&] { return state->raised; })) return Wait::TimedOut;
        state->raised = false;
        return Wait::Signalled;
    }
    void Release() override { state->released = true; }

    static void Raise(State& s) {
        {
            std::lock_guard lock(s.mu);
            s.raised = true;
        }
        s.cv.notify_all();
    }

private:
    std::shared_ptr<State> state;
};

// PCAN: each Read hands out the next scripted result, then reports nothing.
// With `offers_event` the channel has a receive event, raised by every queued
// frame and result.
class FakePcanLib : public driver::pcan::Lib {
public:
    using TPCANMsg = driver::pcan::TPCANMsg;

    void QueueFrame(uint32_t id, std::vector<uint8_t> data, uint8_t len = 8,
                    driver::pcan::TPCANMessageType type = driver::pcan::PCAN_MESSAGE_STANDARD) {
        TPCANMsg m{};
        m.ID = id;
        m.MSGTYPE = type;
        m.LEN = len;
        for (size_t i = 0; i < data.size() && i < 8; ++i) m.DATA[i] = data[i];
        {
            std::lock_guard lock(mu);
            reads.push_back({m, {}, {}});
        }
        if (raise_on_queue) FakeSignal::Raise(*event);
    }
    // A read that recovered from a bus error: no frame, no error.
    void QueueRecovery() {
        {
            std::lock_guard lock(mu);
            reads.push_back({std::nullopt, std::nullopt, {}, true});
        }
        if (raise_on_queue) FakeSignal::Raise(*event);
    }
    void QueueError(Error err) {
        {
            std::lock_guard lock(mu);
            reads.push_back({std::nullopt, std::nullopt, err});
        }
        if (raise_on_queue) FakeSignal::Raise(*event);
    }
    // Every read fails with this once the script is used up.
    void FailEveryRead(Error err) {
        std::lock_guard lock(mu);
        persistent_error = err;
    }

    std::string ErrorText(driver::pcan::TPCANStatus) override { return "text"; }
    driver::pcan::TPCANStatus GetStatus(driver::pcan::TPCANHandle) override { return 0; }
    bool NeedRetryOnBusError() override { return retry; }
    driver::pcan::ReadResult Read(driver::pcan::TPCANHandle channel) override {
        ++read_calls;
        std::lock_guard lock(mu);
        read_channel = channel;
        read_thread = std::this_thread::get_id();
        if (!reads.empty()) {
            auto r = reads.front();
            reads.pop_front();
            if (r.message) r.timestamp = driver::pcan::TPCANTimestamp{};
            return r;
        }
        if (persistent_error) return {std::nullopt, std::nullopt, persistent_error};
        return {};
    }
    Result<std::unique_ptr<platform::LibrarySignal>> ReceiveEvent(driver::pcan::TPCANHandle) override {
        if (!offers_event) return Error::New("CAN_GetValue(PCAN_RECEIVE_EVENT) failed: no such parameter");
        return std::unique_ptr<platform::LibrarySignal>(std::make_unique<FakeSignal>(event));
    }
    Error Reset(driver::pcan::TPCANHandle) override {
        ++resets;
        std::lock_guard lock(mu);
        order.push_back("Reset");
        return reset_error;
    }
    Error Uninitialize(driver::pcan::TPCANHandle channel) override {
        std::lock_guard lock(mu);
        uninitialized.push_back(channel);
        return uninitialize_error;
    }
    Error Write(driver::pcan::TPCANHandle channel, const TPCANMsg& message) override {
        std::unique_lock lock(mu);
        send_thread = std::this_thread::get_id();
        if (send_block.count() > 0) unblocked.wait_for(lock, send_block, [&] { return send_block.count() == 0; });
        if (refused_writes > 0) {
            --refused_writes;
            return Error::New("CAN_Write failed: Transmit buffer in CAN controller is full");
        }
        order.push_back("Write");
        written.push_back(message);
        write_channel = channel;
        return write_error;
    }

    // Tells a test how much of the script was left unread, for instance after an exchange that
    // ended early.
    size_t PendingReads() {
        std::lock_guard lock(mu);
        return reads.size();
    }
    // Returns a copy made under the lock, so the caller can go through it while another thread
    // writes.
    std::vector<TPCANMsg> Written() {
        std::lock_guard lock(mu);
        return written;
    }
    // Resets and writes in the order they came.
    std::vector<std::string> Order() {
        std::lock_guard lock(mu);
        return order;
    }

    // Ends a send that blocks (send_block) now.
    void Unblock() {
        std::lock_guard lock(mu);
        send_block = std::chrono::milliseconds(0);
        unblocked.notify_all();
    }

    bool retry = false;
    // The next writes the transmit queue refuses, as when it is full.
    int refused_writes = 0;
    // Each write blocks this long first (set before the driver runs).
    std::chrono::milliseconds send_block{0};
    // The threads the last read and the last write ran on.
    std::thread::id read_thread, send_thread;
    bool offers_event = true;
    // Whether queueing raises the event (as a frame's arrival does).
    bool raise_on_queue = true;
    const std::shared_ptr<FakeSignal::State> event = std::make_shared<FakeSignal::State>();
    Error write_error;
    Error reset_error;
    Error uninitialize_error;
    std::atomic<int> read_calls{0};
    std::atomic<int> resets{0};
    std::vector<driver::pcan::TPCANHandle> uninitialized;
    driver::pcan::TPCANHandle read_channel = 0;
    driver::pcan::TPCANHandle write_channel = 0;

private:
    std::mutex mu;
    std::condition_variable unblocked;
    std::deque<driver::pcan::ReadResult> reads;
    std::vector<TPCANMsg> written;
    std::vector<std::string> order;
    Error persistent_error;
};

// cxcan: each Receive hands out the next scripted frame, or waits up to its
// wait time for one to be queued and reports nothing, as the library does;
// with `ignores_wait` it reports nothing at once, as a library that takes the
// wait for a reserved value.
class FakeCxcanLib : public driver::cxcan::Lib {
public:
    using VCI_CAN_OBJ = driver::cxcan::VCI_CAN_OBJ;

    void QueueFrame(uint32_t id, std::vector<uint8_t> data, uint8_t data_len = 8, bool extended = false,
                    bool remote = false) {
        VCI_CAN_OBJ f{};
        f.ID = id;
        f.ExternFlag = extended ? 1 : 0;
        f.RemoteFlag = remote ? 1 : 0;
        f.DataLen = data_len;
        for (size_t i = 0; i < data.size() && i < 8; ++i) f.Data[i] = data[i];
        {
            std::lock_guard lock(mu);
            frames.push_back(f);
        }
        queued.notify_all();
    }
    void QueueError(Error err) {
        {
            std::lock_guard lock(mu);
            errors.push_back(err);
        }
        queued.notify_all();
    }
    // Every receive fails with this once the script is used up.
    void FailEveryRead(Error err) {
        std::lock_guard lock(mu);
        persistent_error = err;
    }

    Error ClearBuffer(uint32_t, uint32_t, uint32_t channel) override {
        std::lock_guard lock(mu);
        order.push_back("ClearBuffer " + std::to_string(channel));
        return clear_error;
    }
    Error CloseDevice(uint32_t type, uint32_t index) override {
        ++closes;
        close_type = type;
        close_index = index;
        return close_error;
    }
    Result<uint32_t> GetReceiveNum(uint32_t, uint32_t, uint32_t) override { return 0u; }
    Error InitCAN(uint32_t, uint32_t, uint32_t, const driver::cxcan::VCI_INIT_CONFIG&) override { return {}; }
    bool NeedRetryOnBusError() override { return retry; }
    Error OpenDevice(uint32_t, uint32_t) override { return {}; }
    driver::cxcan::ReceiveFrame Receive(uint32_t, uint32_t, uint32_t channel, int32_t wait_ms) override {
        ++receive_calls;
        last_wait_ms = wait_ms;
        std::unique_lock lock(mu);
        receive_channel = channel;
        read_thread = std::this_thread::get_id();
        if (!ignores_wait) {
            queued.wait_for(lock, std::chrono::milliseconds(wait_ms),
                            [&] { return !errors.empty() || !frames.empty() || persistent_error; });
        }
        if (!errors.empty()) {
            Error e = errors.front();
            errors.pop_front();
            return {std::nullopt, e};
        }
        if (!frames.empty()) {
            auto f = frames.front();
            frames.pop_front();
            return {f, {}};
        }
        if (persistent_error) return {std::nullopt, persistent_error};
        return {};
    }
    Error ResetCAN(uint32_t, uint32_t, uint32_t) override { return {}; }
    Error StartCAN(uint32_t, uint32_t, uint32_t) override { return {}; }
    Error Transmit(uint32_t type, uint32_t index, uint32_t channel, const VCI_CAN_OBJ& frame) override {
        std::unique_lock lock(mu);
        send_thread = std::this_thread::get_id();
        if (send_block.count() > 0) queued.wait_for(lock, send_block, [&] { return send_block.count() == 0; });
        if (refused_transmits > 0) {
            --refused_transmits;
            return Error::New("failed to transmit data: sent=0");
        }
        order.push_back("Transmit " + std::to_string(channel));
        transmitted.push_back(frame);
        transmit_type = type;
        transmit_index = index;
        transmit_channel = channel;
        return transmit_error;
    }

    size_t PendingFrames() {
        std::lock_guard lock(mu);
        return frames.size();
    }
    std::vector<VCI_CAN_OBJ> Transmitted() {
        std::lock_guard lock(mu);
        return transmitted;
    }
    // Buffer clearings and transmits in the order they came.
    std::vector<std::string> Order() {
        std::lock_guard lock(mu);
        return order;
    }

    // Ends a send that blocks (send_block) now.
    void Unblock() {
        std::lock_guard lock(mu);
        send_block = std::chrono::milliseconds(0);
        queued.notify_all();
    }

    bool retry = false;
    bool ignores_wait = false;
    // The next transmits the adapter refuses, as when its queue is full.
    int refused_transmits = 0;
    // Each transmit blocks this long first (set before the driver runs).
    std::chrono::milliseconds send_block{0};
    // The threads the last receive and the last transmit ran on.
    std::thread::id read_thread, send_thread;
    Error transmit_error;
    Error close_error;
    Error clear_error;
    std::atomic<int> receive_calls{0};
    std::atomic<int> closes{0};
    std::atomic<int32_t> last_wait_ms{0};
    uint32_t close_type = 0, close_index = 0;
    // Starts at 99 and not 0, so a transmit that did not happen can be told from one on channel 0.
    uint32_t transmit_type = 0, transmit_index = 0, transmit_channel = 99;
    uint32_t receive_channel = 99;

private:
    std::mutex mu;
    std::condition_variable queued;
    std::deque<VCI_CAN_OBJ> frames;
    std::deque<Error> errors;
    Error persistent_error;
    std::vector<VCI_CAN_OBJ> transmitted;
    std::vector<std::string> order;
};

}  // namespace tarvel::testing
