// The receive queue of a Bluetooth LE link: the notified values in the order
// they came, each whole.
//
// Put runs on a platform thread and never waits: a notification is handed
// over at once, so none waits behind another on the platform's lane, and a
// flood of notifications cannot hold a value back for seconds. The queue is
// bounded; what comes while it is full is dropped (the values kept are the
// earlier ones, which the answer to the request belongs to), and once it is
// closed (the driver was closed) everything is dropped.
//
// Discard empties the queue before a request: every value received until
// then was notified before the request and answers something else (a late
// answer, a duplicate). Values notified after it are kept as usual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvel::driver::bluetooth {

class ReceiveQueue {
public:
    // Far more than one exchange brings: an answer is one frame of 10 bytes,
    // notified whole or in a few pieces.
    static constexpr size_t kCapacity = 64;

    // False when the value was dropped (the queue is full or closed).
    bool Put(std::vector<uint8_t> value);
    // The oldest value, waiting up to `limit` for one.
    std::optional<std::vector<uint8_t>> Get(std::chrono::milliseconds limit);
    // Drops every value received so far.
    void Discard();
    // Later Puts drop their values; Get still takes what is there.
    void Close();

private:
    std::mutex mu_;
    std::condition_variable arrived_;
    std::deque<std::vector<uint8_t>> values_;
    bool closed_ = false;
};

}  // namespace tarvel::driver::bluetooth
