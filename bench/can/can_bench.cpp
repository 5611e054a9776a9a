// read_int through the C API over the simulated PCAN-USB adapter and the
// virtual CAN bus against the simulated drive, beside the raw round trip of
// the same request and answer frame through the same hub without the
// library; the same read over the simulated cxcan adapter; and the processor
// time one exchange costs this process.
//
// Hub and drive are tarvel-drive-sim processes of their own, and the
// benchmarks measure this process's processor time (all its threads), so the
// CPU column is what the library and the stand-in vendor library spend: the
// PCAN driver polls CAN_Read back to back on its writer thread while it waits
// for the answer, the cxcan driver waits in VCI_Receive. The counter
// caller_cpu_us is the share of the calling thread, which waits for the
// writer thread's result.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "canbus/hub_client.h"
#include "sim_process.h"
#include "tarvel/tarvel.h"

namespace {

using tarvel::sim::canbus::Frame;
using tarvel::sim::canbus::HubClient;

constexpr int kNode = 1;
constexpr int kTestU32 = 0x211006;  // 0x2110:06, an Unsigned32 of the simulated drive

// The bus for the whole run: a hub and drive 1 on it, named to the stand-ins.
struct Bus {
    std::unique_ptr<tarvel::tool::SimProcess> hub;
    std::unique_ptr<tarvel::tool::SimProcess> drive;
    std::string address;
    std::string error;

    Bus() {
        auto started = tarvel::tool::StartSimProcess({"--can-hub", "0"});
        if (!started.process) {
            error = "hub: " + started.error;
            return;
        }
        hub = std::move(started.process);
        address = hub->Address();
        started = tarvel::tool::StartSimProcess({"--can", address, "--node", std::to_string(kNode)});
        if (!started.process) {
            error = "drive: " + started.error;
            return;
        }
        drive = std::move(started.process);
        tarvel::tool::SetSimCanHub(address, error);
    }
    ~Bus() {
        drive.reset();
        hub.reset();
    }
};

Bus& bus() {
    static Bus b;
    return b;
}

bool BusReady(benchmark::State& state) {
    if (!bus().error.empty()) {
        state.SkipWithError(bus().error.c_str());
        return false;
    }
    return true;
}

// Processor time of the calling thread so far.
double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

bool Take(char* result, benchmark::State& state) {
    const bool ok = std::string(result).rfind("{\"ok\":true", 0) == 0;
    if (!ok) state.SkipWithError(result);
    free_string(result);
    return ok;
}

// One SDO upload request for kTestU32 and its answer, as a participant of the bus.
void BM_RawRoundTrip(benchmark::State& state) {
    if (!BusReady(state)) return;
    std::string error;
    auto client = HubClient::Open(bus().address, error);
    if (!client) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint8_t request[8] = {0x40, 0x10, 0x21, 0x06, 0, 0, 0, 0};
    const Frame frame = tarvel::sim::canbus::DataFrame(0x600 + kNode, request);
    for (auto _ : state) {
        if (!client->Send(frame)) {
            state.SkipWithError("send");
            break;
        }
        Frame answer;
        do {
            if (client->Receive(answer, 1000) != HubClient::Received::Frame) {
                state.SkipWithError("no answer");
                break;
            }
        } while (answer.id != 0x580 + kNode);
    }
}
BENCHMARK(BM_RawRoundTrip)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void ReadIntOver(benchmark::State& state, char* (*create)(char*, char*), const char* port) {
    if (!BusReady(state)) return;
    std::string p = port, rate = "500K";
    if (!Take(create(p.data(), rate.data()), state)) return;
    char type[] = "U32";
    const double caller_start_us = ThreadCpuUs();
    for (auto _ : state) {
        if (!Take(read_int(kNode, kTestU32, type), state)) break;
    }
    state.counters["caller_cpu_us"] = benchmark::Counter(ThreadCpuUs() - caller_start_us, benchmark::Counter::kAvgIterations);
    free_string(close_session());
}

void BM_PcanReadInt(benchmark::State& state) { ReadIntOver(state, create_pcan_port, "USB0"); }
BENCHMARK(BM_PcanReadInt)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CxcanReadInt(benchmark::State& state) { ReadIntOver(state, create_cxcan_port, "CAN1"); }
BENCHMARK(BM_CxcanReadInt)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// Prints the usual table, then each read_int against the raw round trip and
// the processor time per exchange (a read_int is one exchange).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions the medians count, else the one run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            Times& t = times_[r.run_name.function_name];
            if (t.from_median && !median) continue;
            const auto caller = r.counters.find("caller_cpu_us");
            t = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(), caller == r.counters.end() ? -1.0 : caller->second.value,
                 median};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto raw = times_.find("BM_RawRoundTrip");
        if (raw == times_.end() || raw->second.real_us <= 0) return;
        std::printf("raw round trip through the hub: %.1f us, processor time %.1f us\n", raw->second.real_us,
                    raw->second.cpu_us);
        for (const auto& [name, label] : {std::pair{"BM_PcanReadInt", "pcan"}, std::pair{"BM_CxcanReadInt", "cxcan"}}) {
            const auto lib = times_.find(name);
            if (lib == times_.end()) continue;
            const Times& t = lib->second;
            std::printf("%s read_int: %.1f us, ratio to raw %.2f; processor time per exchange %.1f us (%.0f%% of its time),"
                        " of which the calling thread %.1f us\n",
                        label, t.real_us, t.real_us / raw->second.real_us, t.cpu_us, 100.0 * t.cpu_us / t.real_us,
                        t.caller_cpu_us);
        }
    }

private:
    struct Times {
        double real_us = 0;
        double cpu_us = 0;
        double caller_cpu_us = -1;  // -1: not counted
        bool from_median = false;
    };
    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
