// What one block of calls cost: wall time, processor time of the whole
// process and of the calling thread, and context switches, per call.
#pragma once

#include <vector>

namespace tarvel::bench {

// The counters at one moment.
struct Usage {
    double wall_us = 0;
    double process_cpu_us = 0;
    double thread_cpu_us = 0;
    double switches = 0;  // voluntary and involuntary, every thread of the process
};

Usage UsageNow();

// Per call, between two readings around `calls` calls.
struct PerCall {
    double wall_us = 0;
    double process_cpu_us = 0;
    double thread_cpu_us = 0;
    double switches = 0;
};

PerCall Between(const Usage& before, const Usage& after, double calls);

// The median of each field over the blocks.
PerCall Median(const std::vector<PerCall>& blocks);
double Median(std::vector<double> values);

// The one-minute load average of the machine (/proc/loadavg), or -1.
double LoadAverage();

}  // namespace tarvel::bench
