// The one-slot hand-over of an answer from a CAN driver's Write (on the
// engine's writer thread) to its Receive (on the caller's thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvel::driver::can {

class AnswerSlot {
public:
    // Drops an answer nobody claimed. Only an exchange the engine gave up on
    // leaves one; handing it to a later exchange would pair a request with
    // the answer to another.
    void Clear() {
        std::lock_guard lock(mu);
        answer.reset();
    }

    // Only the one Write of the current exchange puts, after Clear, so the
    // slot is free here; a late answer of an abandoned Write is replaced.
    void Put(std::vector<uint8_t> bytes) {
        {
            std::lock_guard lock(mu);
            answer = std::move(bytes);
        }
        ready.notify_all();
    }

    // The answer, waiting at most `wait` for it; absent after the wait.
    std::optional<std::vector<uint8_t>> Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mu);
        if (!ready.wait_for(lock, wait, [&] { return answer.has_value(); })) return std::nullopt;
        std::optional<std::vector<uint8_t>> out = std::move(answer);
        answer.reset();
        return out;
    }

private:
    std::mutex mu;
    std::condition_variable ready;
    std::optional<std::vector<uint8_t>> answer;
};

}  // namespace tarvel::driver::can
