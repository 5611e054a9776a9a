// The library's exchanges beside the raw round trip of the same frames over
// the same path, on the serial link and on both CAN adapters.
//
// Every run gets a fresh simulated drive (and, on CAN, a fresh bus) in
// processes of its own, so that the processor time measured here is the
// host's: all threads of this process, the library's writer thread included.
// By default each benchmark runs 5 times, with the runs of all benchmarks in
// random order so that drift of the machine hits raw and library paths alike,
// and the summary compares the medians.
//
//   raw/<link>          one request and its answer without the library
//   read_int/<link>     read_int through the C API (one exchange)
//   write_text/<link>   write_string of 300 bytes (44 exchanges)
//   read_text/<link>    read_string of 300 bytes (44 exchanges)
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "links/fresh_link.h"
#include "links/link_reporter.h"
#include "links/raw_round_trip.h"
#include "tarvel/tarvel.h"

namespace tarvel::bench {
namespace {

constexpr int kTestU32 = 0x211006;
constexpr int kTestText = 0x210000;

double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

char* TextOfTheRun() {
    static std::string text(kTextBytes, 'x');
    return text.data();
}

bool Ok(char* result, benchmark::State& state) {
    const bool ok = std::string(result).rfind(R"({"ok":true)", 0) == 0;
    if (!ok) state.SkipWithError(result);
    free_string(result);
    return ok;
}

void Raw(benchmark::State& state, LinkKind kind) {
    FreshLink link(kind);
    std::string error = link.Error();
    auto path = error.empty() ? OpenRawPath(kind, link.Address(), error) : nullptr;
    if (!path) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double caller_start = ThreadCpuUs();
    for (auto _ : state) {
        if (!path->RoundTrip(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters[kCallerCpuCounter] =
        benchmark::Counter(ThreadCpuUs() - caller_start, benchmark::Counter::kAvgIterations);
}

// Runs `call` on a session over a fresh link; `bytes` per call for the rate.
// A text read reads the text written first.
template <typename Call>
void OnSession(benchmark::State& state, LinkKind kind, int64_t bytes, Call call, bool write_text_first = false) {
    FreshLink link(kind);
    std::string error = link.Error();
    if (error.empty()) error = link.OpenSession();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (write_text_first && !Ok(write_string(1, kTestText, TextOfTheRun()), state)) return;
    const double caller_start = ThreadCpuUs();
    for (auto _ : state) {
        if (!Ok(call(), state)) break;
    }
    state.counters[kCallerCpuCounter] =
        benchmark::Counter(ThreadCpuUs() - caller_start, benchmark::Counter::kAvgIterations);
    if (bytes > 0) state.SetBytesProcessed(state.iterations() * bytes);
    free_string(close_session());
}

// Wall-clock time per call, processor time of the whole process.
void Configure(benchmark::internal::Benchmark* b, int64_t iterations) {
    b->Iterations(iterations)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
    static char type[] = "U32";
    for (LinkKind kind : {LinkKind::Serial, LinkKind::Pcan, LinkKind::Cxcan}) {
        const std::string name = KindName(kind);
        if (kind != LinkKind::Cxcan) {  // both CAN adapters share the bus path
            Configure(benchmark::RegisterBenchmark(
                          (std::string(kRaw) + "/" + (kind == LinkKind::Serial ? "serial" : "can")).c_str(),
                          [kind](benchmark::State& s) { Raw(s, kind); }),
                      3000);
        }
        Configure(benchmark::RegisterBenchmark((std::string(kReadInt) + "/" + name).c_str(),
                                               [kind](benchmark::State& s) {
                                                   OnSession(s, kind, 0, [] { return read_int(1, kTestU32, type); });
                                               }),
                  3000);
        Configure(benchmark::RegisterBenchmark((std::string(kWriteText) + "/" + name).c_str(),
                                               [kind](benchmark::State& s) {
                                                   OnSession(s, kind, kTextBytes,
                                                             [] { return write_string(1, kTestText, TextOfTheRun()); });
                                               }),
                  60);
        Configure(benchmark::RegisterBenchmark((std::string(kReadText) + "/" + name).c_str(),
                                               [kind](benchmark::State& s) {
                                                   OnSession(
                                                       s, kind, kTextBytes, [] { return read_string(1, kTestText); },
                                                       true);
                                               }),
                  60);
    }
}

}  // namespace
}  // namespace tarvel::bench

int main(int argc, char** argv) {
    using namespace tarvel::bench;
    // Defaults that make the figures comparable; flags given on the command line win.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RegisterAll();
    LinkReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
