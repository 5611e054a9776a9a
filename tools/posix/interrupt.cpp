// SIGINT, SIGTERM, SIGHUP and SIGPIPE set a flag. A second signal while the
// tool still works on the first (bringing the axis to rest) is taken as the
// same request. With SIGPIPE caught, a write to a pipe nobody reads fails
// with EPIPE instead of ending the process.
#include <signal.h>

#include <atomic>

#include "interrupt.h"

namespace tarvel::tool {

namespace {
std::atomic<int> g_signal{0};  // the first signal that asked to stop; -1: the tool itself
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

bool Interrupted() { return g_signal.load() != 0; }

std::string StopReason() {
    switch (g_signal.load()) {
        case SIGTERM: return "terminated";
        case SIGHUP: return "hung up";
        case SIGPIPE:
        case -1: return "output closed";
        default: return "interrupted";
    }
}

void RequestStop() {
    int none = 0;
    g_signal.compare_exchange_strong(none, -1);
}

void InterruptHandled() {}

}  // namespace tarvel::tool
