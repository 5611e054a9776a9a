#include "link/handler/writer.h"

#include <algorithm>

#include "driver/errors.h"
#include "platform/process_end.h"

namespace tarvel::link::handler {

namespace {
// The caller looks for the result of a write handed to the thread before it
// sleeps only when the link's last write took less than kSpinOnlyBelow, and
// then for at most kSpinLimit: a sleep and wake-up costs some 20 us here, so
// spinning pays only for writes shorter than that. Measured Write times on
// the links that use the thread: Bluetooth LE (simulated stack) 16-25 us,
// serial under Wine 18-70 us, CAN's send (the channel's clearing and the
// vendor's send, over the simulated libraries) about 16 us; POSIX serial
// writes no longer come here unless the port's buffer is full. So today no
// link spins; one with writes of a few microseconds would. (Spinning for the
// CAN send was measured too: a little less latency for 20-25 us more
// processor time per exchange.)
constexpr std::chrono::microseconds kSpinOnlyBelow{10};
constexpr std::chrono::microseconds kSpinLimit{20};
}  // namespace

Writer::Writer(std::shared_ptr<driver::DriverProto> driver) : state_(std::make_shared<State>()) {
    // No unloading of the library may pull the code from under this thread.
    platform::KeepLoadedUntilProcessEnds();
    state_->split = driver->SplitsWrite();
    state_->driver = std::move(driver);
    thread_ = std::thread(&Writer::Run, state_);
}

Writer::~Writer() {
    if (platform::ProcessIsEnding()) {
        Abandon();
    } else {
        Stop(std::chrono::seconds(3));
    }
}

void Writer::Abandon() {
    // Never destroyed: joining, detaching or waking a thread the system has
    // stopped may wait for ever, and the process is about to go anyway.
    if (thread_.joinable()) static_cast<void>(new std::thread(std::move(thread_)));
    if (state_) static_cast<void>(new std::shared_ptr<State>(std::move(state_)));
}

void Writer::Run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mu);
    for (;;) {
        state->cv.wait(lock, [&] { return state->stop || state->has_job; });
        if (!state->has_job) break;  // stopping, and nothing left to write
        const int64_t no = state->job_no;
        std::vector<uint8_t> frame;
        frame.swap(state->job_frame);
        Job job = std::move(state->job);
        state->job = nullptr;
        state->has_job = false;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        Error result = job ? job(*state->driver) : state->Send(no, frame);
        state->last_write_ns.store((std::chrono::steady_clock::now() - started).count(), std::memory_order_relaxed);
        job = nullptr;  // what it holds goes here, off the lock
        lock.lock();
        // Its room serves the next frame.
        state->job_frame.swap(frame);
        state->last_result = std::move(result);
        ++state->completed;
        state->completed_seen.store(state->completed, std::memory_order_release);
        state->cv.notify_all();
        if (state->stop) break;
    }
    state->exited = true;
    state->cv.notify_all();
}

std::optional<Error> Writer::Write(int64_t no, std::span<const uint8_t> frame, std::chrono::nanoseconds limit,
                                   const util::Deadline& ctx) {
    return Submit(nullptr, no, frame, limit, ctx);
}

std::optional<Error> Writer::WriteWith(Job job, std::chrono::nanoseconds limit, const util::Deadline& ctx) {
    return Submit(std::move(job), 0, {}, limit, ctx);
}

std::optional<Error> Writer::Submit(Job job, int64_t no, std::span<const uint8_t> frame, std::chrono::nanoseconds limit,
                                    const util::Deadline& ctx) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    State& s = *state_;
    std::unique_lock lock(s.mu);
    // An abandoned write may still be inside the driver: never write beside it.
    if (!s.cv.wait_until(lock, std::min(deadline, ctx.When()), [&] { return s.stop || s.completed == s.submitted; })) {
        if (ctx.Done()) return driver::Errors().CtxDone;
        return std::nullopt;
    }
    if (s.stop) {
        // The link is closed: the driver answers with its own error at once.
        lock.unlock();
        return job ? job(*s.driver) : s.Send(no, frame);
    }
    if (job) {
        s.job = std::move(job);
    } else {
        // The writer thread is idle and the link lock keeps other exchanges
        // out, so this write cannot overtake or overlap another.
        if (std::optional<driver::WriteResult> now = s.driver->WriteAtOnce(no, frame)) {
            if (now->error) return now->error;
            const size_t taken = std::min(static_cast<size_t>(std::max<int64_t>(now->count, 0)), frame.size());
            if (taken == frame.size()) return Error{};
            frame = frame.subspan(taken);
        }
        s.job_no = no;
        s.job_frame.assign(frame.begin(), frame.end());
    }
    s.has_job = true;
    const uint64_t mine = ++s.submitted;
    s.cv.notify_all();
    // A write of a few microseconds: look for its result a little while
    // before sleeping on the condition, which would add a second thread
    // wake-up to the exchange. Links with longer writes sleep at once.
    if (s.last_write_ns.load(std::memory_order_relaxed) < std::chrono::nanoseconds(kSpinOnlyBelow).count()) {
        lock.unlock();
        const auto spin_until = std::chrono::steady_clock::now() + kSpinLimit;
        while (s.completed_seen.load(std::memory_order_acquire) < mine &&
               std::chrono::steady_clock::now() < spin_until) {
            std::this_thread::yield();
        }
        lock.lock();
    }
    if (!s.cv.wait_until(lock, deadline, [&] { return s.completed >= mine || s.exited; })) return std::nullopt;
    if (s.completed < mine) return Error::New("link closed before the frame was written");
    return s.last_result;
}

void Writer::Stop(std::chrono::nanoseconds grace) {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(state_->mu);
        state_->stop = true;
        state_->cv.notify_all();
        state_->cv.wait_for(lock, grace, [&] { return state_->exited; });
        if (!state_->exited) {
            // Still stuck inside the driver's Write: the thread holds its own
            // references to the state and the driver and ends when it returns.
            lock.unlock();
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

}  // namespace tarvel::link::handler
