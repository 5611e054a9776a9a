/*
 * Implements the byte-frame helpers and the log capture that the tests share. LogCapture swaps its
 * own sink into the process logger and puts the former one back when destroyed; a mutex guards the
 * records, as the sink and the readers may run on different threads.
 */
#include "support/fake_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/handler/chk.h"
#include "log/logger.h"

namespace tarvel::testing {

Frame WithChecksum(Frame nine) {
    nine.push_back(link::handler::getCHK(nine));
    return nine;
}

Frame Hex(const char* text) {
    Frame out;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* end = nullptr;
        out.push_back(static_cast<uint8_t>(std::strtoul(p, &end, 16)));
        p = end;
    }
    return out;
}

std::string HexText(const Frame& frame) {
    std::string out;
    for (size_t i = 0; i < frame.size(); ++i) {
        // Room for a space, two digits and the terminator.
        char buf[4];
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", frame[i]);
        out += buf;
    }
    return out;
}

LogCapture::LogCapture() {
    previous_ = log::SetSink([this](const log::Record& r) {
        std::lock_guard lock(mu_);
        records_.push_back(r);
    });
}

// Captures that overlap must end in reverse order, or an older sink is put back too early.
LogCapture::~LogCapture() { log::SetSink(previous_); }

std::vector<log::Record> LogCapture::Records() const {
    std::lock_guard lock(mu_);
    return records_;
}

std::vector<log::Record> LogCapture::With(const std::string& message) const {
    std::vector<log::Record> out;
    // Records returns a copy, so the lock is not held while filtering.
    for (const auto& r : Records()) {
        if (r.message == message) out.push_back(r);
    }
    return out;
}

}  // namespace tarvel::testing
