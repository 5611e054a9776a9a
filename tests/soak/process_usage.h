// What this process holds: open descriptors, threads and resident memory.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::soak {

struct ProcessUsage {
    int descriptors = 0;
    int threads = 0;
    int64_t resident_kib = 0;

    static ProcessUsage Now();
    std::string Text() const;
};

}  // namespace tarvel::soak
