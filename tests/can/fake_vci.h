// A scripted VCI library for the cxcan binding's tests.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "driver/cxcan/vci_api.h"

namespace tarvel::testing {

using namespace driver::cxcan;

// Answers the VCI calls with result codes that a test sets, and records the arguments for later
// checks. Most calls add a line to one shared list, which shows their order across channels.
// Receive instead plays back a queue and keeps only its latest count and wait time, while
// ClearBuffer and GetReceiveNum answer constants and leave no trace. The recording calls hold the
// mutex.
class FakeVci : public VciApi {
public:
    // Results the calls answer (1 is success).
    uint32_t open_result = 1;
    uint32_t close_result = 1;
    // Indexed by channel, so a test can let one channel fail while the other succeeds.
    uint32_t init_result[2] = {1, 1};
    uint32_t start_result[2] = {1, 1};
    uint32_t transmit_result = 1;
    uint32_t reset_result = 1;
    // Receive: results and frames in order; when used up, no frame.
    std::deque<std::pair<uint32_t, VCI_CAN_OBJ>> receives;

    std::vector<std::string> calls;
    std::vector<VCI_INIT_CONFIG> inits;
    std::vector<VCI_CAN_OBJ> transmitted;
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

    uint32_t OpenDevice(uint32_t type, uint32_t index, uint32_t reserved) override {
        std::lock_guard lock(mu);
        ++opens;
        calls.push_back("Open " + std::to_string(type) + " " + std::to_string(index) + " " + std::to_string(reserved));
        return open_result;
    }
    uint32_t CloseDevice(uint32_t type, uint32_t index) override {
        std::lock_guard lock(mu);
        ++closes;
        calls.push_back("Close " + std::to_string(type) + " " + std::to_string(index));
        return close_result;
    }
    uint32_t InitCAN(uint32_t, uint32_t, uint32_t channel, VCI_INIT_CONFIG* config) override {
        std::lock_guard lock(mu);
        calls.push_back("Init " + std::to_string(channel));
        // The configuration is copied, so it can be checked after the caller's own object is gone.
        inits.push_back(*config);
        // Channels above 1 answer 0, a failure, and do not index past the two results.
        return channel < 2 ? init_result[channel] : 0;
    }
    uint32_t StartCAN(uint32_t, uint32_t, uint32_t channel) override {
        std::lock_guard lock(mu);
        calls.push_back("Start " + std::to_string(channel));
        return channel < 2 ? start_result[channel] : 0;
    }
    uint32_t ResetCAN(uint32_t, uint32_t, uint32_t channel) override {
        std::lock_guard lock(mu);
        calls.push_back("Reset " + std::to_string(channel));
        return reset_result;
    }
    uint32_t Transmit(uint32_t, uint32_t, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count) override {
        std::lock_guard lock(mu);
        calls.push_back("Transmit " + std::to_string(channel) + " " + std::to_string(count));
        // Only the first frame is kept, whatever count says; count itself is in the call's entry.
        transmitted.push_back(*frames);
        return transmit_result;
    }
    uint32_t Receive(uint32_t, uint32_t, uint32_t, VCI_CAN_OBJ* frames, uint32_t count, int32_t wait_ms) override {
        std::lock_guard lock(mu);
        last_receive_count = count;
        last_receive_wait_ms = wait_ms;
        // Returns at once without waiting wait_ms, and leaves the caller's frame untouched.
        if (receives.empty()) return 0;
        // The frame is handed over whatever the result is, so a failing result can come with frame
        // data.
        auto [result, frame] = receives.front();
        receives.pop_front();
        *frames = frame;
        return result;
    }
    uint32_t ClearBuffer(uint32_t, uint32_t, uint32_t) override { return 1; }
    uint32_t GetReceiveNum(uint32_t, uint32_t, uint32_t) override { return 0; }

    uint32_t last_receive_count = 0;
    int32_t last_receive_wait_ms = 0;
    std::mutex mu;
};

}  // namespace tarvel::testing
