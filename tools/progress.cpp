/*
 * Keeps one replaceable line on standard error. A shared record, guarded by its mutex, notes
 * whether the line is showing; ShowProgress redraws it, and PrintLine erases it before writing a
 * lasting line.
 */
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace tarvel::tool {

namespace {

struct Line {
    std::mutex mutex;
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
};

Line& TheLine() {
    static Line line;
    return line;
}

// Atomic because it is read without the mutex.
std::atomic<bool> g_enabled{false};
constexpr auto kMinInterval = std::chrono::milliseconds(100);

// Carriage return and "erase to end of line".
void EraseLocked(Line& l) {
    // The caller holds the mutex. With no line showing nothing is written, which keeps escape
    // codes out of a redirected log.
    if (!l.shown) return;
    std::fputs("\r\033[K", stderr);
    l.shown = false;
}

}  // namespace

void EnableProgress(bool on) { g_enabled = on; }
bool ProgressEnabled() { return g_enabled; }

void ShowProgress(const std::string& text, bool now) {
    if (!g_enabled) return;
    Line& l = TheLine();
    std::lock_guard lock(l.mutex);
    const auto t = std::chrono::steady_clock::now();
    // A text that comes too soon is dropped, not kept for later. After an erase the next one is
    // drawn at once.
    if (!now && l.shown && t - l.last < kMinInterval) return;
    l.last = t;
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    l.shown = true;
}

void ClearProgress() {
    Line& l = TheLine();
    std::lock_guard lock(l.mutex);
    EraseLocked(l);
    std::fflush(stderr);
}

void PrintLine(const std::string& line) {
    Line& l = TheLine();
    std::lock_guard lock(l.mutex);
    EraseLocked(l);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string RateText(double bytes_per_second) {
    char buf[32];
    if (bytes_per_second >= 1000) {
        std::snprintf(buf, sizeof buf, "%.1f kB/s", bytes_per_second / 1000);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f B/s", bytes_per_second);
    }
    return buf;
}

std::string DurationText(double seconds) {
    // Rounds before splitting, so 59.6 gives "1 min 0 s" and not "60 s"; negative times count as
    // 0.
    const long s = std::lround(std::max(0.0, seconds));
    if (s < 60) return std::to_string(s) + " s";
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

}  // namespace tarvel::tool
