// The process-wide structured logger.
//
// Records at Info and above go to standard error, one line per record:
//   2026-12-22T12:47:58.123Z INFO flush buffer.... by="invalid id"
// A test may install a sink of its own to capture records (all levels).
//
// Standard error is descriptor 2, which the library never opens itself (its
// own descriptors stay above the standard streams), so a host started with it
// closed gets no log lines, and never finds them on one of the library's ports.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarvel::log {

enum class Level { Debug, Info, Warn, Error };

std::string_view LevelName(Level level);

// One key/value attribute; the value is kept as text.
struct Attr {
    std::string key;
    std::string value;

    Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    Attr(std::string k, const char* v) : key(std::move(k)), value(v ? v : "") {}
    Attr(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
    Attr(std::string k, const tarvel::Error& e) : key(std::move(k)), value(e ? e.Message() : "null") {}
    Attr(std::string k, int64_t v) : key(std::move(k)), value(std::to_string(v)) {}
    Attr(std::string k, int v) : key(std::move(k)), value(std::to_string(v)) {}
    Attr(std::string k, unsigned v) : key(std::move(k)), value(std::to_string(v)) {}
    Attr(std::string k, uint64_t v) : key(std::move(k)), value(std::to_string(v)) {}
    Attr(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
};

using Attrs = std::vector<Attr>;

struct Record {
    Level level;
    std::string message;
    Attrs attrs;
};

using Sink = std::function<void(const Record&)>;

// Writes one record. Below Info nothing reaches standard error.
void Write(Level level, std::string message, Attrs attrs = {});

// Whether a record at `level` goes anywhere: Info and above always, Debug
// only to an installed sink. Costs one atomic load, so a caller on a hot
// path asks before it builds the attributes of a Debug record.
bool Enabled(Level level);

inline void Debug(std::string m, Attrs a = {}) { Write(Level::Debug, std::move(m), std::move(a)); }
inline void Info(std::string m, Attrs a = {}) { Write(Level::Info, std::move(m), std::move(a)); }
inline void Warn(std::string m, Attrs a = {}) { Write(Level::Warn, std::move(m), std::move(a)); }
inline void Error(std::string m, Attrs a = {}) { Write(Level::Error, std::move(m), std::move(a)); }

// Replaces the standard-error output with `sink` (all levels); an empty sink
// restores standard error. Returns the previous sink.
Sink SetSink(Sink sink);

// The text line of a record without the time stamp: "INFO msg k=v".
std::string FormatRecord(const Record& record);
// Quotes a value when it is empty or holds blanks, '=' or quotes.
std::string FormatValue(std::string_view value);

}  // namespace tarvel::log
