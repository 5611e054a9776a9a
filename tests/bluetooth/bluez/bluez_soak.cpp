// The BlueZ backend's long run: CYCLES connections (default 500), each
// opened, used for integer and text transfers and closed, against the BlueZ
// stand-in with bluetoothd's own timings (--slow: a connection in 0.5 s,
// services 2 s later, a disconnection in 2 s). Threads, descriptors and
// memory are taken after the first cycle and at the end, and must not grow.
//   tarvel-bluez-soak [CYCLES]      (./run soak-bluez [CYCLES])
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bluetooth/bluez/standin.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "log/logger.h"
#include "objects.h"
#include "soak/process_usage.h"

namespace {

using namespace std::chrono_literals;
using tarvel::soak::ProcessUsage;
namespace objects = tarvel::sim::objects;

// What may come and go between two looks without being a leak.
constexpr int64_t kMemorySlackKib = 8 * 1024;

tarvel::link::util::Deadline Soon() { return tarvel::link::util::Deadline::After(5s); }

// One cycle; an empty text when every step went as it should.
std::string Cycle(int n) {
    auto client = tarvel::link::newClientFromParam(
        tarvel::link::Param{tarvel::driver::bluetooth::BluetoothParam{"01:23:45:67:89:AB"}});
    if (!client) return "open: " + client.error().Message();
    tarvel::link::Client& c = **client;
    const tarvel::link::types::DataType u32("Unsigned32");
    const int64_t value = 0x01000000 + n;
    if (auto written = c.WriteInt(Soon(), 1, objects::kTestU32, value, u32); !written) {
        return "write: " + written.error().Message();
    }
    tarvel::Result<int64_t> read = c.ReadInt(Soon(), 1, objects::kTestU32, u32);
    if (!read) return "read: " + read.error().Message();
    if (*read != value) return "read: " + std::to_string(*read) + ", not " + std::to_string(value);
    const std::string text = "cycle " + std::to_string(n);
    if (tarvel::Error err = c.WriteText(Soon(), 1, objects::kTestText, text)) return "write text: " + err.Message();
    tarvel::Result<std::string> back = c.ReadText(Soon(), 1, objects::kTestText);
    if (!back) return "read text: " + back.error().Message();
    if (*back != text) return "read text: \"" + *back + "\", not \"" + text + "\"";
    if (tarvel::Error err = c.Close()) return "close: " + err.Message();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    if (cycles < 2) {
        std::fprintf(stderr, "usage: tarvel-bluez-soak [CYCLES >= 2]\n");
        return 2;
    }
    if (tarvel::testing::PrivateSystemBus().empty()) {
        std::fprintf(stderr, "bluez-soak: no private bus (dbus-daemon)\n");
        return 1;
    }
    // The library's records: those at Warn and above are shown, the rest counted.
    std::atomic<long> records{0};
    tarvel::log::SetSink([&records](const tarvel::log::Record& r) {
        ++records;
        if (r.level >= tarvel::log::Level::Warn) std::printf("bluez-soak: log: %s\n", tarvel::log::FormatRecord(r).c_str());
    });
    tarvel::testing::BluezStandIn standin({"--slow"});
    if (!standin.ready()) {
        std::fprintf(stderr, "bluez-soak: the BlueZ stand-in did not start\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    ProcessUsage first;
    int failures = 0;
    for (int n = 1; n <= cycles; ++n) {
        const std::string failed = Cycle(n);
        if (!failed.empty()) {
            ++failures;
            std::printf("bluez-soak: cycle %d failed: %s\n", n, failed.c_str());
        }
        if (n == 1) first = ProcessUsage::Now();
        if (n % 50 == 0 || n == cycles) {
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            std::printf("bluez-soak: %d cycles in %lld s, %s\n", n, static_cast<long long>(s.count()),
                        ProcessUsage::Now().Text().c_str());
            std::fflush(stdout);
        }
    }
    const ProcessUsage last = ProcessUsage::Now();
    const std::string counts = standin.Get("counts");
    const bool flat = last.threads == first.threads && last.descriptors == first.descriptors &&
                      last.resident_kib - first.resident_kib < kMemorySlackKib;
    std::printf("bluez-soak: %d cycles, %d failed, %ld log records; after the first: %s; at the end: %s; stand-in: %s\n",
                cycles, failures, records.load(), first.Text().c_str(), last.Text().c_str(), counts.c_str());
    tarvel::log::SetSink({});
    if (!flat) std::printf("bluez-soak: FAIL: threads, descriptors or memory grew\n");
    return failures == 0 && flat ? 0 : 1;
}
