/*
 * Takes its figures from Linux's /proc/self: one pass counts the entries of fd, another picks two
 * lines out of status. A figure whose line is not found stays 0.
 */
#include "soak/process_usage.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvel::soak {

ProcessUsage ProcessUsage::Now() {
    ProcessUsage u;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++u.descriptors;
    }
    --u.descriptors;  // the iterator's own descriptor
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        // The key is the line's first word, colon included; the number after it is read from the
        // same stream.
        if (key == "Threads:") in >> u.threads;
        if (key == "VmRSS:") in >> u.resident_kib;
    }
    return u;
}

std::string ProcessUsage::Text() const {
    // Whole MiB, rounded down: 2047 KiB shows as 1 MiB.
    return "descriptors " + std::to_string(descriptors) + ", threads " + std::to_string(threads) + ", memory " +
           std::to_string(resident_kib / 1024) + " MiB";
}

}  // namespace tarvel::soak
