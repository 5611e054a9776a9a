// The library's log records (the process-wide logger inside the library) on
// the tool's standard error, from the tool's own level up: warnings and
// errors unless --verbose or --log-level asks for more. A host of the shared
// library gets the library's own default instead (Info and above).
#pragma once

#include <optional>
#include <string>

#include "log/logger.h"

namespace tarvel::tool {

// "debug", "info", "warn", "error".
std::optional<log::Level> LogLevelNamed(const std::string& name);

// Installs the tool's sink for the rest of the run; the library's own output
// comes back when it goes.
class LibraryLog {
public:
    explicit LibraryLog(log::Level level);
    ~LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;
};

// Keeps the records with `message` back while it lives (ports keeps the
// library's "no cxcan device found" back when it lists every kind).
class HeldBack {
public:
    explicit HeldBack(std::string message);
    ~HeldBack();
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;

private:
    std::string message_;
};

}  // namespace tarvel::tool
