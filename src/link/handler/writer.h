// The link's writer: every driver write of one link that may block runs on
// its thread.
//
// One persistent thread per link instead of a task per exchange: an
// exchange hands its frame over and waits a bounded time for the result.
// A write that overruns its wait is abandoned, not stopped; it finishes on
// the thread, and until then no later frame is written, so two writes
// never run beside each other on one link.
//
// A link that can write without waiting (a serial port that takes the bytes
// into its buffer) writes on the caller's thread: that cannot block, so it
// needs no limit, and it saves the two thread hand-overs. Only a rest the
// link did not take goes to the thread. A link that splits its Write (CAN)
// hands over only the request's send; the engine waits for the answer on
// the caller's thread.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/error.h"
#include "driver/driver.h"
#include "link/util/deadline.h"

namespace tarvel::link::handler {

class Writer {
public:
    explicit Writer(std::shared_ptr<driver::DriverProto> driver);
    ~Writer();

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes the frame: what the driver takes at once (WriteAtOnce) on this
    // thread, the rest with driver->Write on the writer thread. The wait, for
    // a write still running from an earlier exchange and for this one, ends
    // after `limit`: then the result is empty (nullopt) and the write, if it
    // started, goes on. The wait for an earlier exchange's write also ends at
    // `ctx`: then nothing is written and the result is "NG_CTX_DONE".
    std::optional<Error> Write(int64_t no, std::span<const uint8_t> frame, std::chrono::nanoseconds limit,
                               const util::Deadline& ctx = util::Deadline::Never());

    // A job of the driver's calls that may block, such as a request to many
    // nodes; it owns what it uses (an abandoned job finishes after its caller
    // has returned).
    using Job = std::function<Error(driver::DriverProto&)>;
    // Runs `job` on the writer thread, with Write's waits and limits.
    std::optional<Error> WriteWith(Job job, std::chrono::nanoseconds limit,
                                   const util::Deadline& ctx = util::Deadline::Never());

    // Ends the thread. A write still inside the driver is waited for up to
    // `grace`; after that the thread is left to finish on its own (it owns
    // everything it touches), so Stop never blocks for ever.
    void Stop(std::chrono::nanoseconds grace);

    // For the end of the process, when the thread may already be gone
    // (platform::ProcessIsEnding): lets go of the thread and its state
    // without touching either.
    void Abandon();

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::shared_ptr<driver::DriverProto> driver;
        // The driver splits its Write: only the SendRequest half comes here.
        bool split = false;
        bool stop = false;
        bool exited = false;
        bool has_job = false;
        int64_t job_no = 0;
        std::vector<uint8_t> job_frame;
        Job job;  // instead of the frame, when set
        uint64_t submitted = 0;                   // frames handed over
        uint64_t completed = 0;                   // frames whose Write returned
        std::atomic<uint64_t> completed_seen{0};  // `completed`, readable without the lock
        std::atomic<int64_t> last_write_ns{0};    // how long the last driver Write took
        Error last_result;                        // the result of frame number `completed`

        Error Send(int64_t no, std::span<const uint8_t> frame) {
            return (split ? driver->SendRequest(no, frame) : driver->Write(no, frame)).error;
        }
    };

    static void Run(std::shared_ptr<State> state);
    // Write and WriteWith: `job` when set, else the frame.
    std::optional<Error> Submit(Job job, int64_t no, std::span<const uint8_t> frame, std::chrono::nanoseconds limit,
                                const util::Deadline& ctx);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tarvel::link::handler
