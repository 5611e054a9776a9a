#include "log/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace tarvel::log {

namespace {

struct State {
    std::mutex mu;
    Sink sink;
    std::atomic<bool> has_sink{false};  // `sink` is set; read without the lock
};

State& state() {
    static State s;
    return s;
}

// UTC time with milliseconds. Subtracting the start of the day leaves the time since midnight,
// which hh_mm_ss splits; flooring to milliseconds first makes the subseconds fit three digits.
std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss hms{now - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buf;
}

}  // namespace

std::string_view LevelName(Level level) {
    switch (level) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "?";
}

std::string FormatValue(std::string_view value) {
    bool needs_quotes = value.empty();
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test; the
        // cast keeps UTF-8 text from being quoted or escaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '=' || c == '"' || c == '\\' || u < 0x20 || u == 0x7f) needs_quotes = true;
    }
    if (!needs_quotes) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char hex[8];
                    // Other control characters become two hex digits, so byte 0x1B is written as
                    // \x1b and the record stays on one line.
                    std::snprintf(hex, sizeof hex, "\\x%02x", u);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string FormatRecord(const Record& record) {
    std::string line(LevelName(record.level));
    line += ' ';
    line += record.message;
    // Values are quoted where needed, but the message and keys go in unchanged: key "by" with
    // value "invalid id" gives by="invalid id".
    for (const Attr& a : record.attrs) {
        line += ' ';
        line += a.key;
        line += '=';
        line += FormatValue(a.value);
    }
    return line;
}

bool Enabled(Level level) { return level >= Level::Info || state().has_sink.load(std::memory_order_acquire); }

void Write(Level level, std::string message, Attrs attrs) {
    if (!Enabled(level)) return;
    Record record{level, std::move(message), std::move(attrs)};
    State& s = state();
    std::lock_guard lock(s.mu);
    if (s.sink) {
        s.sink(record);
        return;
    }
    if (level < Level::Info) return;
    // Build the whole line first: one fwrite per record keeps lines of several threads apart.
    std::string line = TimeStamp() + ' ' + FormatRecord(record) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

Sink SetSink(Sink sink) {
    State& s = state();
    std::lock_guard lock(s.mu);
    Sink previous = std::move(s.sink);
    s.sink = std::move(sink);
    s.has_sink.store(static_cast<bool>(s.sink), std::memory_order_release);
    return previous;
}

}  // namespace tarvel::log
