// The BlueZ backend against what bluetoothd does and a kinder stand-in did
// not: replies before their property changes, refusals with BlueZ's reason,
// connections that never come, temporary devices that expire, floods of
// advertisements, properties of the wrong D-Bus type, a daemon that does not
// answer. The stand-in is as strict as bluetoothd by default; its options
// give the other orders and timings.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "bluetooth/adapter.h"
#include "bluetooth/bluez/bluez_fixture.h"
#include "objects.h"
#include "platform/linux/ble_bluez.h"
#include "platform/linux/sd_bus_api.h"
#include "soak/process_usage.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator interface (sanitizer/allocator_interface.h, not installed with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarvel::driver::bluetooth {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;
namespace objects = sim::objects;
namespace bt = tarvel::bluetooth;
namespace bluez = platform::bluez;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The memory the process holds now: the live heap under a sanitizer (whose
// allocator keeps freed memory in quarantine a while), else the resident set.
int64_t HeldKib() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return soak::ProcessUsage::Now().resident_kib;
#endif
}

// A platform of its own over the process's libsystemd, with shorter limits.
std::shared_ptr<platform::ble::Platform> PlatformWith(bluez::BluezTimings timings) {
    return bluez::NewBluezPlatform([] { return bluez::ProcessSdBus(); }, timings);
}

TEST_F(BluezLink, ConnectsWhicheverOfReplyAndConnectedComesFirst) {
    const struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* notify_sessions;  // at the end
    } rows[] = {
        // Our notify session stays one, kept across the reconnection with the objects.
        {"reply first, objects cached (bluetoothd)", {}, "1"},
        {"signal first", {"--order", "signal-first"}, "1"},
        {"reply first, objects removed with the link", {"--cache", "no"}, "0"},
        {"reply first, slow", {"--connect-ms", "300", "--resolve-ms", "600", "--disconnect-ms", "500"}, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.options);
        // Twice: the second connection finds what the first one left.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            auto client = OpenClient();
            ASSERT_TRUE(client.ok()) << client.error().Message();
            Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
            EXPECT_TRUE(read.ok()) << read.error().Message();
            EXPECT_FALSE((*client)->Close());
        }
        EXPECT_EQ(standin->Get("counts.connects"), "2");
        EXPECT_EQ(standin->Get("counts.disconnects"), "2");
        EXPECT_EQ(standin->Get("notify_sessions"), row.notify_sessions);
        ExpectNothingConnected();
        standin->Stop();
    }
}

TEST_F(BluezLink, WithoutAnMtuPropertyTheDefaultAttMtuIsUsed) {
    Start({"--mtu", "100", "--mtu-property", "none"});
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    EXPECT_EQ(AttrOf(logs.WithMessage("get mtu :").at(0), "mtu"), "23");
    EXPECT_TRUE((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).ok());
    EXPECT_FALSE((*client)->Close());
}

// Where the envelope has the access layer's fixed text, the record at Debug
// level says what BlueZ answered.
TEST_F(BluezLink, RefusalsKeepBluezsReasonInTheLog) {
    {
        SCOPED_TRACE("notify refused");
        Start();
        Command("notify refuse");
        LogCapture mine;
        auto client = OpenClient();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), "bluetooth: enable notifications failed");
        std::vector<log::Record> why = mine.WithMessage("bluetooth: enable notifications failed");
        ASSERT_EQ(why.size(), 1u);
        EXPECT_EQ(why[0].level, log::Level::Debug);
        EXPECT_EQ(AttrOf(why[0], "cause"), "org.bluez.Error.NotPermitted: Not paired");
        EXPECT_EQ(AttrOf(why[0], "status"), "3");  // AccessDenied
        standin->Stop();
    }
    {
        SCOPED_TRACE("write refused");
        Start();
        auto client = OpenClient();
        ASSERT_TRUE(client.ok()) << client.error().Message();
        Command("write fail");
        LogCapture mine;
        EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
                  "bluetooth: write failed");
        std::vector<log::Record> why = mine.WithMessage("bluetooth: write failed");
        ASSERT_GE(why.size(), 1u);
        EXPECT_EQ(why[0].level, log::Level::Debug);
        EXPECT_EQ(AttrOf(why[0], "cause"), "org.bluez.Error.Failed: Operation failed with ATT error: 0x0e");
        EXPECT_FALSE((*client)->Close());
    }
}

TEST_F(BluezLink, ConnectionAttemptThatTimesOutIsCancelled) {
    Start();
    Command("connect hang");
    bluez::BluezTimings timings;
    timings.connect_call = 1s;
    bt::Adapter adapter(PlatformWith(timings));
    DriverFactory factory(adapter, 100ms);
    const auto start = Clock::now();
    Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver({kAddress});
    EXPECT_LT(Clock::now() - start, 10s);
    ASSERT_FALSE(driver.ok());
    EXPECT_EQ(driver.error().Message(),
              "bluetooth: connect failed: no answer within 1 s (org.freedesktop.DBus.Error.NoReply); "
              "the connection attempt was cancelled");
    // bluetoothd's attempt ended with it, not 20 s later on its own.
    EXPECT_EQ(standin->Get("counts.connect_cancels"), "1");
    ExpectNothingConnected();
}

TEST_F(BluezLink, WatcherWhoseDiscoveryIsRefusedIsLetGo) {
    Start();
    Command("discovery refuse");
    std::shared_ptr<platform::ble::Platform> platform = PlatformWith({});
    auto held = std::make_shared<int>(0);  // what a handler holds, as a scan's state
    const std::weak_ptr<int> watched = held;
    {
        Result<std::shared_ptr<platform::ble::AdvertisementWatcher>> watcher = platform->NewAdvertisementWatcher();
        ASSERT_TRUE(watcher.ok()) << watcher.error().Message();
        ASSERT_TRUE((*watcher)->AddReceived([held](auto&, auto&) {}).ok());
        held.reset();
        const Error started = (*watcher)->Start();
        EXPECT_EQ(started.Message(), "bluetooth: start discovery failed: Discovery refused (org.bluez.Error.Failed)");
    }
    // The watcher is gone: nothing of it may stay in the backend.
    EXPECT_TRUE(Eventually([&] { return watched.expired(); }, 2s));
    // A refused start leaves the next one free to succeed.
    Command("discovery ok");
    Result<std::shared_ptr<platform::ble::AdvertisementWatcher>> again = platform->NewAdvertisementWatcher();
    ASSERT_TRUE(again.ok()) << again.error().Message();
    EXPECT_FALSE((*again)->Start());
    EXPECT_FALSE((*again)->Stop());
}

TEST_F(BluezLink, WatchersStartingTogetherShareOneDiscovery) {
    Start();
    std::shared_ptr<platform::ble::Platform> platform = PlatformWith({});
    constexpr int kWatchers = 3;
    std::vector<std::shared_ptr<platform::ble::AdvertisementWatcher>> watchers;
    for (int i = 0; i < kWatchers; ++i) {
        Result<std::shared_ptr<platform::ble::AdvertisementWatcher>> w = platform->NewAdvertisementWatcher();
        ASSERT_TRUE(w.ok()) << w.error().Message();
        watchers.push_back(*w);
    }
    // bluetoothd takes one StartDiscovery per client: the others must not ask it again.
    std::vector<Error> started(kWatchers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWatchers; ++i) threads.emplace_back([&, i] { started[i] = watchers[i]->Start(); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kWatchers; ++i) EXPECT_FALSE(started[i]) << i << ": " << started[i].Message();
    EXPECT_EQ(standin->Get("counts.start_discovery"), "1");
    for (auto& w : watchers) EXPECT_FALSE(w->Stop());
    EXPECT_TRUE(Eventually([&] { return standin->Get("discovering") == "false"; }));
}

TEST_F(BluezLink, DeviceExpiredSinceTheScanIsLookedForAgain) {
    Start({"--device", "discoverable", "--temporary-ms", "300"});
    bt::Adapter& adapter = bt::SharedAdapter();
    std::atomic<int> seen{0};
    EXPECT_FALSE(adapter.Scan([&](bt::Adapter& a, const bt::ScanResult& r) {
        if (r.Address.String() == kAddress && seen++ == 0) IgnoreError(a.StopScan(), "the scan's result is checked");
    }));
    ASSERT_GT(seen.load(), 0);
    // bluetoothd drops a temporary device it no longer sees.
    ASSERT_TRUE(Eventually([&] { return standin->Get("counts.expired") == "1"; }));
    EXPECT_EQ(standin->Get("device_object"), "false");

    Result<bt::Device> device = adapter.Connect(bt::Address::FromInteger(0x0123456789AB), {});
    ASSERT_TRUE(device.ok()) << device.error().Message();
    EXPECT_EQ(standin->Get("connected"), "true");
    EXPECT_FALSE(device->Disconnect());
    ExpectNothingConnected();
}

TEST_F(BluezLink, AdvertisementFloodNeitherGrowsMemoryNorHoldsUpTheScanOrTheLink) {
    Start();
    // The drive and another device re-advertise with 40 UUIDs as fast as the stand-in can.
    Command("flood 5000 2");
    bt::Adapter& adapter = bt::SharedAdapter();
    const int64_t before = HeldKib();
    std::atomic<int> callbacks{0};
    std::atomic<bool> drive_seen{false};
    Error scanned;
    std::thread scan([&] {
        scanned = adapter.Scan([&](bt::Adapter&, const bt::ScanResult& r) {
            ++callbacks;
            if (r.Address.String() == kAddress) drive_seen = true;
            // A callback with work to do: the events come faster than the pool takes them.
            std::this_thread::sleep_for(5ms);
        });
    });
    std::this_thread::sleep_for(1s);
    // A link made and used while the other device floods on (no ASSERT while the scan runs).
    if (auto client = OpenClient(); client.ok()) {
        for (int i = 0; i < 20; ++i) {
            Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
            EXPECT_TRUE(read.ok()) << i << ": " << read.error().Message();
        }
        EXPECT_FALSE((*client)->Close());
    } else {
        ADD_FAILURE() << client.error().Message();
    }
    std::this_thread::sleep_for(2s);
    const int64_t during = HeldKib();
    const auto stop = Clock::now();
    IgnoreError(adapter.StopScan(), "the scan's own result is checked");
    scan.join();
    const auto stopping = Clock::now() - stop;
    EXPECT_FALSE(scanned) << scanned.Message();
    EXPECT_TRUE(drive_seen);
    EXPECT_LT(stopping, 2s) << "the scan ended " << std::chrono::duration_cast<std::chrono::milliseconds>(stopping).count()
                            << " ms after it was stopped";
    const int advertisements = std::stoi(standin->Get("counts.advertisements"));
    std::cout << "advertisements sent: " << advertisements << ", callbacks: " << callbacks << ", memory "
              << before << " -> " << during << " KiB\n";
    EXPECT_GT(advertisements, 3000);
    // The backlog of a flood once grew by hundreds of MiB within seconds.
    EXPECT_LT(during - before, 64 * 1024);
}

TEST_F(BluezLink, PropertiesOfTheWrongTypeAreErrorsNamingThem) {
    const std::string device = "/org/bluez/hci0/dev_01_23_45_67_89_AB";
    const struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string error;
        const char* log_message;  // the driver's record that carries it
    } rows[] = {
        {"Powered as a string",
         {"--wrong-type", "Powered:s:yes"},
         "Bluetooth LE is not available: BlueZ property Powered of /org/bluez/hci0 has D-Bus type s, not b",
         "connect failed"},
        {"GetManagedObjects of another signature",
         {"--managed-objects", "wrong"},
         "Bluetooth LE is not available: BlueZ (org.bluez) answered GetManagedObjects with a{sv}, not a{oa{sa{sv}}}",
         "connect failed"},
        {"Connected as a string",
         {"--wrong-type", "Connected:s:yes"},
         "bluetooth: connect failed: BlueZ property Connected of " + device + " has D-Bus type s, not b",
         "connect failed"},
        {"MTU as uint32",
         {"--wrong-type", "MTU:u:70000"},
         "bluetooth: BlueZ property MTU of " + device + "/service0001/char0002 has D-Bus type u, not q",
         "get mtu failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.options);
        LogCapture mine;
        auto client = OpenClient();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), row.error);
        EXPECT_EQ(AttrOf(mine.WithMessage(row.log_message).at(0), "err"), row.error);
        ExpectNothingConnected();
        standin->Stop();
    }
}

TEST_F(BluezLink, RssiOfTheWrongTypeIsNoValue) {
    Start({"--wrong-type", "RSSI:i:100000"});
    std::mutex mu;
    std::vector<bt::ScanResult> seen;
    EXPECT_FALSE(bt::SharedAdapter().Scan([&](bt::Adapter& a, const bt::ScanResult& r) {
        std::lock_guard lock(mu);
        seen.push_back(r);
        IgnoreError(a.StopScan(), "the scan's result is checked");
    }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].Address.String(), kAddress);
    EXPECT_EQ(seen[0].RSSI, 0) << "not 100000 cut to 16 bits";
    EXPECT_EQ(seen[0].AdvertisementPayload.LocalName, "tarvel drive");
    std::vector<log::Record> why = logs.WithMessage("bluetooth: an advertisement field could not be read");
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(why[0].level, log::Level::Debug);
    EXPECT_EQ(AttrOf(why[0], "err"),
              "bluetooth: BlueZ property RSSI of /org/bluez/hci0/dev_01_23_45_67_89_AB has D-Bus type i, not n");
}

TEST_F(BluezLink, OpeningIsBoundedWhenGetManagedObjectsNeverAnswers) {
    Start({"--managed-objects", "never"});
    const auto start = Clock::now();
    auto client = OpenClient();
    const auto took = Clock::now() - start;
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Message(),
              "Bluetooth LE is not available: BlueZ (org.bluez) does not answer: GetManagedObjects got no answer "
              "within 5 s (org.freedesktop.DBus.Error.NoReply)");
    EXPECT_LT(took, 8s);
}

}  // namespace
}  // namespace tarvel::driver::bluetooth
