#include "links/usage.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace tarvel::bench {

namespace {

double ClockUs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

Usage UsageNow() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {ClockUs(CLOCK_MONOTONIC), ClockUs(CLOCK_PROCESS_CPUTIME_ID), ClockUs(CLOCK_THREAD_CPUTIME_ID),
            static_cast<double>(r.ru_nvcsw + r.ru_nivcsw)};
}

PerCall Between(const Usage& before, const Usage& after, double calls) {
    return {(after.wall_us - before.wall_us) / calls, (after.process_cpu_us - before.process_cpu_us) / calls,
            (after.thread_cpu_us - before.thread_cpu_us) / calls, (after.switches - before.switches) / calls};
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

PerCall Median(const std::vector<PerCall>& blocks) {
    auto field = [&](double PerCall::*f) {
        std::vector<double> v;
        for (const PerCall& b : blocks) v.push_back(b.*f);
        return Median(std::move(v));
    };
    return {field(&PerCall::wall_us), field(&PerCall::process_cpu_us), field(&PerCall::thread_cpu_us),
            field(&PerCall::switches)};
}

double LoadAverage() {
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return -1;
    double load = -1;
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
    return load;
}

}  // namespace tarvel::bench
