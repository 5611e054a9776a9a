// The benchmark table as usual, then one summary per link from the medians:
// the library's round trip against the raw one, the processor time per
// exchange of both, and the text rates against the rate the raw round trip
// allows for 7-byte segments.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace tarvel::bench {

inline constexpr const char* kRaw = "raw";
inline constexpr const char* kReadInt = "read_int";
inline constexpr const char* kWriteText = "write_text";
inline constexpr const char* kReadText = "read_text";
inline constexpr const char* kCallerCpuCounter = "caller_cpu_us";
inline constexpr int64_t kTextBytes = 300;
// A text of kTextBytes: the opening exchange and one per 7 bytes.
inline constexpr int kTextExchanges = 1 + (kTextBytes + 6) / 7;

class LinkReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figures {
        double real_us = 0;    // per call
        double cpu_us = 0;     // per call, every thread of the process
        double caller_us = 0;  // per call, the calling thread alone
        bool from_median = false;
    };
    const Figures* Find(const std::string& name) const;
    std::map<std::string, Figures> figures_;
};

}  // namespace tarvel::bench
