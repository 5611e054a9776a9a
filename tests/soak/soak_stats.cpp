/*
 * Gathers the figures of many threads in one Snapshot behind a single mutex; Take copies it under
 * the same lock, so the figures belong to one moment.
 */
#include "soak/soak_stats.h"

namespace tarvel::soak {

namespace {
constexpr size_t kWrongExamplesKept = 10;
}

void Stats::Call(std::chrono::nanoseconds took, const std::string& what) {
    std::lock_guard lock(mutex_);
    ++s_.calls;
    if (took > s_.worst) {
        s_.worst = took;
        s_.worst_call = what;
    }
}

void Stats::Failure(const std::string& error) {
    std::lock_guard lock(mutex_);
    ++s_.failures[error];
}

void Stats::WrongValue(const std::string& description) {
    std::lock_guard lock(mutex_);
    ++s_.wrong;
    // Further wrong values are still counted, but their text is dropped to bound the report.
    if (s_.wrong_examples.size() < kWrongExamplesKept) s_.wrong_examples.push_back(description);
}

void Stats::Checked() {
    std::lock_guard lock(mutex_);
    ++s_.checked;
}

Stats::Snapshot Stats::Take() const {
    std::lock_guard lock(mutex_);
    return s_;
}

}  // namespace tarvel::soak
