/*
 * Collects one set of figures per benchmark while the runs are reported, then prints a comparison
 * of library and raw path for each link. ReportRuns fills figures_ and Finalize reads it back by
 * the names under which the benchmarks were registered. The times are printed as microseconds, so
 * the benchmarks must be registered with that unit.
 */
#include "links/link_reporter.h"

#include <cstdio>

namespace tarvel::bench {

void LinkReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
        if (r.error_occurred) continue;
        // With repetitions the median counts, else the one run.
        const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        // Mean, deviation and other aggregates are dropped; once a median is stored, a single run
        // no longer replaces it.
        if (r.run_type == Run::RT_Aggregate && !median) continue;
        Figures& f = figures_[r.run_name.function_name];
        if (f.from_median && !median) continue;
        const auto caller = r.counters.find(kCallerCpuCounter);
        f = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), caller == r.counters.end() ? 0 : caller->second.value,
             median};
    }
}

const LinkReporter::Figures* LinkReporter::Find(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
}

void LinkReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nmedians; processor time counts every thread of this process (the drive runs in its own)\n");
    for (const char* link : {"serial", "pcan", "cxcan"}) {
        // Both CAN adapters are measured against the one "raw/can" entry.
        const std::string raw_name = std::string(kRaw) + "/" + (std::string(link) == "serial" ? "serial" : "can");
        const Figures* raw = Find(raw_name);
        const Figures* lib = Find(std::string(kReadInt) + "/" + link);
        // A link that was filtered out or failed has no figures and is left out.
        if (!raw || !lib || raw->real_us <= 0) continue;
        std::printf(
            "%s: raw %.1f us (cpu %.1f us); read_int %.1f us, ratio %.2f, cpu per exchange %.1f us"
            " (raw + %.1f us, calling thread %.1f us)\n",
            link, raw->real_us, raw->cpu_us, lib->real_us, lib->real_us / raw->real_us, lib->cpu_us,
            lib->cpu_us - raw->cpu_us, lib->caller_us);
        // The raw round trip carries 7 text bytes per segment at best.
        const double segment_rate = 7.0 / raw->real_us * 1e6;
        // With a raw time of 500 us the segment rate is 7 / 500 * 1e6 = 14000 bytes/s; 300 bytes
        // in 25000 us make 12000 bytes/s, so 0.86 of it. The processor time is divided by 1 + 306
        // / 7 = 44 exchanges.
        for (const char* call : {kWriteText, kReadText}) {
            const Figures* text = Find(std::string(call) + "/" + link);
            if (!text || text->real_us <= 0) continue;
            const double rate = static_cast<double>(kTextBytes) / text->real_us * 1e6;
            std::printf(
                "  %s of %lld bytes: %.1f kB/s, %.2f of the raw segment rate %.1f kB/s;"
                " cpu per exchange %.1f us\n",
                call, static_cast<long long>(kTextBytes), rate / 1e3, rate / segment_rate, segment_rate / 1e3,
                text->cpu_us / kTextExchanges);
        }
    }
}

}  // namespace tarvel::bench
