// read_int through the C API over a pseudo-terminal against the simulator,
// beside the raw round trip of the same request and answer on the same kind
// of pty without the library; and text transfers of 300 bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "posix/pty_server.h"
#include "tarvel/tarvel.h"

namespace {

// An object number is the index followed by two hex digits of subindex: 0x2110:06 becomes
// 0x211006. The raw request below reads this same object, which is what makes the two times
// comparable.
constexpr int kTestU32 = 0x211006;
constexpr int kTestText = 0x210000;

// The server is started on the drive, so drive is declared first: it is built before the server
// and destroyed after it.
struct Simulator {
    tarvel::sim::Drive drive{1};
    std::unique_ptr<tarvel::sim::PtyServer> server;
    Simulator() {
        std::string error;
        server = tarvel::sim::PtyServer::Start(drive, "", error);
        if (!server) std::fprintf(stderr, "simulator: %s\n", error.c_str());
    }
};

// Built on first use and shared by all benchmarks here, so a text written by one stays in the same
// drive for the next.
Simulator& simulator() {
    static Simulator s;
    return s;
}

// Checks only that the JSON text begins with the success mark. SkipWithError reads the result, so
// freeing it has to come last.
void Take(char* result, benchmark::State& state) {
    if (std::string(result).rfind("{\"ok\":true", 0) != 0) state.SkipWithError(result);
    free_string(result);
}

void BM_RawRoundTrip(benchmark::State& state) {
    const int fd = open(simulator().server->Path().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal could echo, translate or hold back bytes of the binary request
    // and answer.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // read 0x2110:06 from node 1
    const unsigned char request[10] = {0x01, 0x40, 0x10, 0x21, 0x06, 0, 0, 0, 0, 0x88};
    for (auto _ : state) {
        if (write(fd, request, sizeof request) != 10) state.SkipWithError("write");
        unsigned char answer[10];
        size_t got = 0;
        // The answer may arrive in pieces, so reads are added up to 10 bytes, with up to a second
        // of waiting for each piece.
        while (got < 10) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) {
                state.SkipWithError("no answer");
                break;
            }
            const ssize_t n = read(fd, answer + got, 10 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    close(fd);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The library calls benchmark functions repeatedly to find an iteration count, so each call opens
// and closes its own session. Both happen outside the timed loop, and a failed create keeps the
// loop from starting.
void BM_ReadInt(benchmark::State& state) {
    Take(create_serial_port(const_cast<char*>(simulator().server->Path().c_str()), 115200), state);
    for (auto _ : state) Take(read_int(1, kTestU32, const_cast<char*>("U32")), state);
    free_string(close_session());
}
BENCHMARK(BM_ReadInt)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WriteString300(benchmark::State& state) {
    Take(create_serial_port(const_cast<char*>(simulator().server->Path().c_str()), 115200), state);
    std::string text(300, 'x');
    for (auto _ : state) Take(write_string(1, kTestText, text.data()), state);
    // The factor must match the text length: 1000 iterations count as 300000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 300);
    free_string(close_session());
}
BENCHMARK(BM_WriteString300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadString300(benchmark::State& state) {
    Take(create_serial_port(const_cast<char*>(simulator().server->Path().c_str()), 115200), state);
    std::string text(300, 'y');
    // Written before the loop, so that each read has 300 bytes to fetch and the write is not
    // timed.
    Take(write_string(1, kTestText, text.data()), state);
    for (auto _ : state) Take(read_string(1, kTestText), state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 300);
    free_string(close_session());
}
BENCHMARK(BM_ReadString300)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then the library's round trip against the raw one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A repeated name overwrites the earlier time, so with repetitions the last one counts;
        // aggregates carry a suffix and get entries of their own. Times come in each benchmark's
        // own unit, milliseconds for the text transfers.
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // UseRealTime adds "/real_time" to the names. Both benchmarks must keep microseconds as
        // their unit, since the line below prints them as such. If a filter left one out, no ratio
        // is printed.
        const auto raw = times_.find("BM_RawRoundTrip/real_time");
        const auto lib = times_.find("BM_ReadInt/real_time");
        if (raw != times_.end() && lib != times_.end() && raw->second > 0) {
            std::printf("read_int round trip %.1f us, raw round trip %.1f us, ratio %.2f\n", lib->second, raw->second,
                        lib->second / raw->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
