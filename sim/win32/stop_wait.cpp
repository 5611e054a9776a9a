// Windows: Ctrl-C, Ctrl-Break, closing the console and the end of the session
// stop the simulator; --commands lines come from standard input on a reader
// thread of their own.
#include <windows.h>

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "stop_wait.h"

namespace tarvel::sim {

namespace {

struct StopState {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

StopState& State() {
    static StopState state;
    return state;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    {
        std::lock_guard lock(State().mutex);
        State().stop = true;
    }
    State().wake.notify_all();
    return TRUE;
}

}  // namespace

StopSignal::StopSignal() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

StopSignal::~StopSignal() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

void StopSignal::Wait(const std::function<void(const std::string&)>& on_line) {
    // The reader may stay blocked in a read of standard input when the stop
    // comes; it is left to the end of the process and never calls on_line
    // after Wait has returned.
    struct Shared {
        std::mutex mutex;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    if (on_line) {
        std::thread([shared, on_line] {
            for (std::string line; std::getline(std::cin, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::lock_guard lock(shared->mutex);
                if (shared->done) return;
                on_line(line);
            }
        }).detach();
    }
    std::unique_lock lock(State().mutex);
    State().wake.wait(lock, [] { return State().stop; });
    lock.unlock();
    std::lock_guard done(shared->mutex);
    shared->done = true;
}

}  // namespace tarvel::sim
