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
    size_t width = 0;  // of the line shown
    std::chrono::steady_clock::time_point last{};
};

Line& TheLine() {
    static Line line;
    return line;
}

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_escapes{true};
constexpr auto kMinInterval = std::chrono::milliseconds(100);

void EraseLocked(Line& l) {
    if (!l.shown) return;
    std::fputs(EraseFrame(l.width, g_escapes).c_str(), stderr);
    l.shown = false;
}

}  // namespace

void EnableProgress(bool on, bool escapes) {
    g_enabled = on;
    g_escapes = escapes;
}
bool ProgressEnabled() { return g_enabled; }

std::string ProgressFrame(const std::string& text, size_t shown, bool escapes) {
    // Carriage return and "erase to end of line", or the text with blanks
    // over what is left of the longer line before.
    if (escapes) return "\r\033[K" + text;
    return "\r" + text + std::string(shown > text.size() ? shown - text.size() : 0, ' ');
}

std::string EraseFrame(size_t shown, bool escapes) {
    if (escapes) return "\r\033[K";
    return "\r" + std::string(shown, ' ') + "\r";
}

void ShowProgress(const std::string& text, bool now) {
    if (!g_enabled) return;
    Line& l = TheLine();
    std::lock_guard lock(l.mutex);
    const auto t = std::chrono::steady_clock::now();
    if (!now && l.shown && t - l.last < kMinInterval) return;
    l.last = t;
    const size_t before = l.shown ? l.width : 0;
    std::fputs(ProgressFrame(text, before, g_escapes).c_str(), stderr);
    std::fflush(stderr);
    l.shown = true;
    // The blanks drawn over a longer line stay on it.
    l.width = g_escapes ? text.size() : std::max(text.size(), before);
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
