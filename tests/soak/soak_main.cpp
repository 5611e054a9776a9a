// tarvel-soak: many host threads on one session for a long time, while the
// simulated drive shows one fault after another, on every kind of link.
//
//   tarvel-soak [SECONDS] [--links serial,pcan,cxcan,ble] [--threads N]
//
// SECONDS (default 60) is shared out among the links. Every value a call
// returns with "ok":true is checked against the drive; the run fails (exit 1)
// when one was not the drive's, when a call took longer than a caller's
// deadline can explain, or when descriptors, threads or memory grew.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "soak/fault_phases.h"
#include "soak/process_usage.h"
#include "soak/soak_link.h"
#include "soak/soak_stats.h"
#include "soak/soak_worker.h"
#include "tarvel/tarvel.h"

namespace tarvel::soak {
namespace {

using namespace std::chrono_literals;

// A call waits at most its own 5 s deadline for others, then runs one transfer.
constexpr auto kWorstCallAllowed = 10s;
constexpr int kDescriptorSlack = 2;
constexpr int kThreadSlack = 1;
constexpr int64_t kMemoryGrowthAllowedKib = 64 * 1024;

struct Options {
    int seconds = 60;
    std::vector<std::string> links = {"serial", "pcan", "cxcan", "ble"};
    unsigned threads = 8;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--links" && i + 1 < argc) {
            o.links.clear();
            std::stringstream in(argv[++i]);
            for (std::string kind; std::getline(in, kind, ',');) o.links.push_back(kind);
        } else if (a == "--threads" && i + 1 < argc) {
            o.threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
            o.seconds = std::atoi(a.c_str());
        } else {
            return false;
        }
    }
    return o.seconds > 0 && o.threads > 0 && !o.links.empty();
}

void CloseSession() { free_string(close_session()); }

// A few calls on a first link, so that what a process sets up once (the
// vendor libraries, the Bluetooth LE stack's threads) is there before the
// usage at start is taken.
void WarmUp(SoakLink& link) {
    if (link.Open().empty()) {
        for (int i = 0; i < 5; ++i) free_string(read_int(1, 0x212000, const_cast<char*>("U32")));
    }
    CloseSession();
    std::this_thread::sleep_for(200ms);
}

struct LinkResult {
    bool passed = true;
    uint64_t calls = 0, wrong = 0;
};

LinkResult SoakOne(const std::string& kind, std::chrono::milliseconds duration, unsigned threads) {
    LinkResult result;
    std::string error;
    std::unique_ptr<SoakLink> link = MakeLink(kind, error);
    if (!link) {
        printf("%s: cannot set up the link: %s\n", kind.c_str(), error.c_str());
        result.passed = false;
        return result;
    }
    WarmUp(*link);
    const ProcessUsage at_start = ProcessUsage::Now();
    const std::string failure = link->Open();
    if (!failure.empty()) {
        printf("%s: the session did not open: %s\n", kind.c_str(), failure.c_str());
        result.passed = false;
        return result;
    }

    Stats stats;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> restart_epoch{0};
    WorkerShared worker_shared{*link, stats, stop, restart_epoch};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] { RunWorker(i, worker_shared, 0x50A4 + i); });
    }
    PhaseShared phase_shared{*link, stats, stop, restart_epoch};
    unsigned phases = 0;
    const auto phase_length =
        std::clamp(duration / 10, std::chrono::milliseconds(1000), std::chrono::milliseconds(5000));
    std::thread faults([&] { phases = RunFaultPhases(phase_shared, phase_length); });
    std::this_thread::sleep_for(duration);
    stop = true;
    faults.join();
    for (auto& w : workers) w.join();
    CloseSession();
    std::this_thread::sleep_for(300ms);
    const ProcessUsage at_end = ProcessUsage::Now();

    const Stats::Snapshot s = stats.Take();
    const double worst_s = std::chrono::duration<double>(s.worst).count();
    printf("%s: %lld s, %u threads, %u fault phases\n", kind.c_str(),
           static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count()), threads, phases);
    printf("  calls %llu, values checked %llu, wrong values %llu\n", static_cast<unsigned long long>(s.calls),
           static_cast<unsigned long long>(s.checked), static_cast<unsigned long long>(s.wrong));
    printf("  worst call %.3f s (%s)\n", worst_s, s.worst_call.c_str());
    for (const auto& [text, count] : s.failures)
        printf("  failed %8llu  %s\n", static_cast<unsigned long long>(count), text.c_str());
    for (const auto& example : s.wrong_examples) printf("  WRONG  %s\n", example.c_str());
    printf("  at start: %s\n  at end:   %s\n", at_start.Text().c_str(), at_end.Text().c_str());

    result.calls = s.calls;
    result.wrong = s.wrong;
    auto fail = [&](const char* why) {
        printf("  FAIL: %s\n", why);
        result.passed = false;
    };
    if (s.wrong > 0) fail("values that were not the drive's came back with \"ok\":true");
    if (s.worst > kWorstCallAllowed) fail("a call took longer than its deadline allows");
    if (s.checked == 0) fail("no value was checked");
    if (at_end.descriptors > at_start.descriptors + kDescriptorSlack) fail("descriptors grew");
    if (at_end.threads > at_start.threads + kThreadSlack) fail("threads grew");
    if (at_end.resident_kib > at_start.resident_kib + kMemoryGrowthAllowedKib) fail("memory grew");
    fflush(stdout);
    return result;
}

}  // namespace
}  // namespace tarvel::soak

int main(int argc, char** argv) {
    using namespace tarvel::soak;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        fprintf(stderr, "usage: tarvel-soak [SECONDS] [--links serial,pcan,cxcan,ble] [--threads N]\n");
        return 2;
    }
    const auto each =
        std::chrono::milliseconds(options.seconds * 1000LL / static_cast<long long>(options.links.size()));
    bool passed = true;
    uint64_t calls = 0, wrong = 0;
    for (const std::string& kind : options.links) {
        const LinkResult r = SoakOne(kind, each, options.threads);
        passed = passed && r.passed;
        calls += r.calls;
        wrong += r.wrong;
    }
    printf("soak: %llu calls, %llu wrong values: %s\n", static_cast<unsigned long long>(calls),
           static_cast<unsigned long long>(wrong), passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
