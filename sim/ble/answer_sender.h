// The drive's side of a Bluetooth LE link, whatever carries it: request
// values written to the drive go in, answers come out as notified values, one
// per piece of the serial framing (so split faults give several
// notifications), each when its pause has passed, plus the never-silent
// stream while that fault is on. Used by the peripheral on the simulated
// stack and by the GATT socket of tarvel-drive-sim.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "drive.h"
#include "serial_framing.h"

namespace tarvel::sim::ble {

class AnswerSender {
public:
    using Notify = std::function<void(std::vector<uint8_t> value)>;

    // Starts the sender thread; `drive` must outlive this object. `notify`
    // runs on that thread.
    AnswerSender(Drive& drive, Notify notify);
    // Stops and joins the sender thread.
    ~AnswerSender();

    AnswerSender(const AnswerSender&) = delete;
    AnswerSender& operator=(const AnswerSender&) = delete;

    // One value written to the request characteristic.
    void Take(const std::vector<uint8_t>& bytes);
    // Drops what is queued and sends nothing more; waits for a Take in progress.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    void Run();

    Notify notify_;
    std::mutex mu_;
    std::condition_variable cv_;
    SerialFraming framing_;
    std::deque<Due> queue_;
    Clock::time_point last_due_{};
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace tarvel::sim::ble
