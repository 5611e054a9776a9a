// The receive queue of a Bluetooth LE link: one notified value at a time.
//
// Put runs on a platform thread and waits while the entry is taken; so that
// it never holds that thread for ever, it gives up after a bounded wait and
// drops at once once the queue is closed (the driver was closed and nothing
// reads it any more).
//
// Discard empties the queue before a request: what is there, and what waits
// to get in, was notified before the request and answers something else (a
// late answer, a duplicate). Values notified after it get in as usual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvel::driver::bluetooth {

class ReceiveQueue {
public:
    // False when the value was dropped.
    bool Put(std::vector<uint8_t> value, std::chrono::milliseconds limit);
    // The entry, waiting up to `limit` for one.
    std::optional<std::vector<uint8_t>> Get(std::chrono::milliseconds limit);
    // Drops the entry and the values of the Puts waiting now.
    void Discard();
    // Later and waiting Puts drop their values; Get still takes what is there.
    void Close();

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::optional<std::vector<uint8_t>> entry_;
    bool closed_ = false;
    uint64_t discards_ = 0;  // a Put that sees this change while it waits drops its value
};

}  // namespace tarvel::driver::bluetooth
