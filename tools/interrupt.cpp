#include "interrupt.h"

#include <thread>

namespace tarvel::tool {

bool SleepUnlessInterrupted(std::chrono::milliseconds duration) {
    // Short slices: the flag is set by a signal handler, which cannot wake a condition variable.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!Interrupted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    }
    return true;
}

}  // namespace tarvel::tool
