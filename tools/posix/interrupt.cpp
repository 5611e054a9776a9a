// SIGINT and SIGTERM set a flag. A second signal while the tool still works
// on the first (bringing the axis to rest) is taken as the same request.
#include <signal.h>

#include <atomic>

#include "interrupt.h"

namespace tarvel::tool {

namespace {
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) { g_interrupted.store(true); }
}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return g_interrupted.load(); }

void InterruptHandled() {}

}  // namespace tarvel::tool
