#include "library_log.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "progress.h"

namespace tarvel::tool {

namespace {

struct Held {
    std::mutex mu;
    std::vector<std::string> messages;
};

Held& HeldMessages() {
    static Held held;
    return held;
}

bool IsHeldBack(const std::string& message) {
    Held& h = HeldMessages();
    std::lock_guard lock(h.mu);
    return std::find(h.messages.begin(), h.messages.end(), message) != h.messages.end();
}

}  // namespace

std::optional<log::Level> LogLevelNamed(const std::string& name) {
    if (name == "debug") return log::Level::Debug;
    if (name == "info") return log::Level::Info;
    if (name == "warn") return log::Level::Warn;
    if (name == "error") return log::Level::Error;
    return std::nullopt;
}

LibraryLog::LibraryLog(log::Level level) {
    // Through PrintLine, so that a record never tears the progress line.
    log::SetSink([level](const log::Record& r) {
        if (r.level >= level && !IsHeldBack(r.message)) PrintLine(log::FormatRecord(r));
    });
}

LibraryLog::~LibraryLog() { log::SetSink({}); }

HeldBack::HeldBack(std::string message) : message_(std::move(message)) {
    Held& h = HeldMessages();
    std::lock_guard lock(h.mu);
    h.messages.push_back(message_);
}

HeldBack::~HeldBack() {
    Held& h = HeldMessages();
    std::lock_guard lock(h.mu);
    h.messages.erase(std::find(h.messages.begin(), h.messages.end(), message_));
}

}  // namespace tarvel::tool
