// Collects the logger's records for the lifetime of the object.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/logger.h"

namespace tarvel::testing {

// Puts its own sink into the logger on construction and gives the former one back on destruction.
// Records are stored under a mutex, and the queries return copies or counts. Nested captures must
// end in reverse order, which scoping ensures.
class LogCapture {
public:
    LogCapture() {
        // The sink holds this object's address, which is why copying is deleted.
        previous_ = log::SetSink([this](const log::Record& r) {
            std::lock_guard lock(mu_);
            records_.push_back(r);
        });
    }
    ~LogCapture() { log::SetSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<log::Record> WithMessage(std::string_view message) const {
        std::lock_guard lock(mu_);
        std::vector<log::Record> out;
        for (const auto& r : records_) {
            // Matches the whole message text, not a part of it.
            if (r.message == message) out.push_back(r);
        }
        return out;
    }
    size_t Count(std::string_view message) const { return WithMessage(message).size(); }
    size_t Total() const {
        std::lock_guard lock(mu_);
        return records_.size();
    }

private:
    mutable std::mutex mu_;
    std::vector<log::Record> records_;
    log::Sink previous_;
};

// The value of attribute `key`, or "<absent>".
inline std::string AttrOf(const log::Record& r, std::string_view key) {
    // The first attribute with the key wins if it occurs twice.
    for (const auto& a : r.attrs) {
        if (a.key == key) return a.value;
    }
    return "<absent>";
}

}  // namespace tarvel::testing
