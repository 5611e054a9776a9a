// What a soak run counts: calls, failures by text, values that were not the
// drive's, and the slowest call. Shared by the worker threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvel::soak {

class Stats {
public:
    void Call(std::chrono::nanoseconds took, const std::string& what);
    void Failure(const std::string& error);
    // A value returned with "ok":true that the drive did not hold.
    void WrongValue(const std::string& description);
    // A successful check of a returned value against the drive.
    void Checked();

    struct Snapshot {
        uint64_t calls = 0;
        uint64_t checked = 0;
        uint64_t wrong = 0;
        std::chrono::nanoseconds worst{0};
        std::string worst_call;
        std::map<std::string, uint64_t> failures;
        std::vector<std::string> wrong_examples;
    };
    Snapshot Take() const;

private:
    mutable std::mutex mutex_;
    Snapshot s_;
};

}  // namespace tarvel::soak
