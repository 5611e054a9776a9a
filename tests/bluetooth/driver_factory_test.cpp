// What the Bluetooth LE link driver does once per adapter: enabling it, and
// the sighting wait for a device the system does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "bluetooth/sim_peripherals.h"
#include "can/log_capture.h"
#include "driver/bluetooth/driver.h"

namespace tarvel::driver::bluetooth {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimCall;
using platform::sim::SimFault;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;
namespace bt = tarvel::bluetooth;

class FactoryTest : public ::testing::Test {
protected:
    // Frequent advertisements let even a wait of a few hundred milliseconds see the device many
    // times.
    void SetUp() override { platform->SetAdvertisingInterval(5ms); }

    // Declared before the adapter, whose initializer uses it.
    std::shared_ptr<platform::sim::SimPlatform> platform = std::make_shared<platform::sim::SimPlatform>();
    bt::Adapter adapter{platform};
    LogCapture logs;
};

TEST_F(FactoryTest, EnableFailureIsLoggedOnceAndCreationGoesOn) {
    platform->AddPeripheral(bt::testing::DriveLikeDescription());
    // Makes enabling the adapter fail, while lookups and connections of the simulated platform
    // still work.
    platform->SetFault(SimCall::Initialize, SimFault{Error::New("no runtime"), {}, {}, false, 0});
    DriverFactory factory(adapter, 200ms);
    // Three drivers from one factory but a single log line below: the factory tries to enable the
    // adapter once and does not repeat it for each driver.
    for (int i = 0; i < 3; ++i) {
        Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
        ASSERT_TRUE(driver.ok()) << driver.error().Message();
        EXPECT_FALSE((*driver)->Close());
    }
    ASSERT_EQ(logs.Count("enable bluetooth failed"), 1u);
    EXPECT_EQ(AttrOf(logs.WithMessage("enable bluetooth failed")[0], "err"), "no runtime");
}

TEST_F(FactoryTest, NoEnableBeforeTheAddressParses) {
    // The fault serves as a detector: had the factory tried to enable the adapter, the failure
    // would show in the log.
    platform->SetFault(SimCall::Initialize, SimFault{Error::New("no runtime"), {}, {}, false, 0});
    DriverFactory factory(adapter, 200ms);
    EXPECT_FALSE(factory.NewDriver(BluetoothParam{"nonsense"}).ok());
    EXPECT_EQ(logs.Count("enable bluetooth failed"), 0u);
}

TEST_F(FactoryTest, SightingEndsTheWaitEarlyWithTheSameOutcome) {
    platform::sim::PeripheralDescription advertises_only = bt::testing::DriveLikeDescription();
    // The device advertises but a lookup does not find it. The sighting therefore ends the wait,
    // the lookup after it misses again, and the error is the same as for a device never seen.
    advertises_only.known = false;
    platform->AddPeripheral(advertises_only);
    // The long wait makes the difference visible: without the sighting, creation would take 10 s
    // and break the 5 s bound below.
    DriverFactory factory(adapter, 10s);
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(driver.ok());
    EXPECT_EQ(driver.error().Message(), "device with the given address was not found");
    EXPECT_LT(took, 5s) << "the sighting ended the wait";
    EXPECT_EQ(logs.Count("connect failed"), 0u);
    // The scan stopped on the sighting: the adapter is free again.
    EXPECT_FALSE(adapter.Scan(
        [](bt::Adapter& a, const bt::ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }));
}

// A host that gives up (the tool on Ctrl-C) stops the sighting scan: the
// wait ends then, without the sighting and long before its 10 s.
TEST_F(FactoryTest, StoppedScanEndsTheWait) {
    DriverFactory factory(adapter, 10s);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done && std::chrono::steady_clock::now() - start < 10s) {
            IgnoreError(adapter.StopScan(), "no scan may run yet");
            std::this_thread::sleep_for(20ms);
        }
    });
    Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
    done = true;
    stopper.join();
    ASSERT_FALSE(driver.ok());
    EXPECT_EQ(driver.error().Message(), "device with the given address was not found");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the stopped scan ended the wait";
}

TEST_F(FactoryTest, EachWaitStopsItsScanWhenItEnds) {
    DriverFactory factory(adapter, 300ms);
    // The second round shows that the first left no scan running, since its own wait must again
    // last the full time.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"}).error().Message(),
                  "device with the given address was not found");
        const auto took = std::chrono::steady_clock::now() - start;
        // Nothing advertises during the wait, so it has to run to its end.
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 3s);
        // The adapter is free at once: a later wait scans instead of sleeping blind.
        platform->AddPeripheral(bt::testing::DriveLikeDescription(0x0A0B0C0D0E0F));
        // The scan is stopped from its callback, so it needs a device to report; that is why one
        // was added just before.
        EXPECT_FALSE(adapter.Scan([](bt::Adapter& a, const bt::ScanResult&) {
            IgnoreError(a.StopScan(), "the scan's own result is checked");
        }));
        // The next round adds the same address again and must begin its wait with nothing in the
        // air.
        platform->RemovePeripheral(0x0A0B0C0D0E0F);
    }
}

namespace ble = platform::ble;

// A stack that learns devices by scanning, as BlueZ does: a lookup of an
// address that no scan has seen yet finds nothing.
class LearningPlatform final : public ble::Platform {
public:
    explicit LearningPlatform(std::shared_ptr<platform::sim::SimPlatform> sim) : sim_(std::move(sim)) {}

    Error Initialize() override { return sim_->Initialize(); }
    Result<std::shared_ptr<ble::AdvertisementWatcher>> NewAdvertisementWatcher() override {
        Result<std::shared_ptr<ble::AdvertisementWatcher>> made = sim_->NewAdvertisementWatcher();
        if (!made) return made;
        // The wrapper keeps a reference to this platform, so the platform has to outlive its
        // watchers.
        return std::shared_ptr<ble::AdvertisementWatcher>(std::make_shared<Watcher>(*made, *this));
    }
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> FromBluetoothAddressAsync(
        uint64_t address) override {
        // Counts misses as well, so that the test can tell one attempt from two.
        ++lookups;
        // An address no peripheral has: the simulated stack completes with no device.
        return sim_->FromBluetoothAddressAsync(Seen(address) ? address : 0xFFFFFFFFFFFF);
    }
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> GattSessionFromDeviceIdAsync(
        const std::string& id) override {
        return sim_->GattSessionFromDeviceIdAsync(id);
    }

    std::atomic<int> lookups{0};

private:
    // Passes everything on to the simulated watcher and only listens in on the received
    // advertisements.
    class Watcher final : public ble::AdvertisementWatcher {
    public:
        Watcher(std::shared_ptr<ble::AdvertisementWatcher> inner, LearningPlatform& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        Error SetScanningMode(ble::ScanningMode mode) override { return inner_->SetScanningMode(mode); }
        Result<ble::EventToken> AddReceived(ReceivedHandler handler) override {
            // The address is learned before the handler runs, because the handler may end the wait
            // and lead straight to the next lookup. In the other order that lookup could still
            // miss.
            return inner_->AddReceived([this, handler](ble::AdvertisementWatcher& w, ble::ReceivedEventArgs& args) {
                // An address that cannot be read is not learned, but the handler still gets the
                // event.
                if (Result<uint64_t> address = args.BluetoothAddress()) owner_.Learn(*address);
                handler(w, args);
            });
        }
        // The inner watcher issued the token, so it can be handed back unchanged.
        Error RemoveReceived(ble::EventToken token) override { return inner_->RemoveReceived(token); }
        Result<ble::EventToken> AddStopped(StoppedHandler handler) override { return inner_->AddStopped(handler); }
        Error RemoveStopped(ble::EventToken token) override { return inner_->RemoveStopped(token); }
        Error Start() override { return inner_->Start(); }
        Error Stop() override { return inner_->Stop(); }

    private:
        std::shared_ptr<ble::AdvertisementWatcher> inner_;
        LearningPlatform& owner_;
    };

    void Learn(uint64_t address) {
        // Sightings and lookups may come from different threads, so both take the lock.
        std::lock_guard lock(mu_);
        // Repeated sightings add repeated entries, which does not matter to Seen: it only asks
        // whether one is there.
        seen_.push_back(address);
    }
    bool Seen(uint64_t address) {
        std::lock_guard lock(mu_);
        return std::find(seen_.begin(), seen_.end(), address) != seen_.end();
    }

    std::shared_ptr<platform::sim::SimPlatform> sim_;
    std::mutex mu_;
    std::vector<uint64_t> seen_;
};

TEST_F(FactoryTest, DeviceSightedByTheWaitIsConnectedOnceMore) {
    platform->AddPeripheral(bt::testing::DriveLikeDescription());
    // Wraps the fixture's platform, so the device added above is the one that gets sighted.
    auto learning = std::make_shared<LearningPlatform>(platform);
    bt::Adapter learning_adapter(learning);
    DriverFactory factory(learning_adapter, 10s);
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(driver.ok()) << driver.error().Message();
    // The first lookup comes before any scan and misses; the second follows the sighting and finds
    // the device.
    EXPECT_EQ(learning->lookups, 2);
    EXPECT_LT(took, 5s) << "the sighting ended the wait";
    // The miss before the sighting is not logged as a failure.
    EXPECT_EQ(logs.Count("connect failed"), 0u);
    EXPECT_FALSE((*driver)->Close());
    // The wait's scan has ended.
    EXPECT_FALSE(learning_adapter.Scan(
        [](bt::Adapter& a, const bt::ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }));
}

TEST_F(FactoryTest, ALinkMayAskForItsOwnSightingWait) {
    DriverFactory factory(adapter, 10s);
    const auto start = std::chrono::steady_clock::now();
    // The second field of the parameter replaces the factory's wait for this link alone.
    EXPECT_EQ(factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB", 300ms}).error().Message(),
              "device with the given address was not found");
    const auto took = std::chrono::steady_clock::now() - start;
    // The two bounds together show that 300 ms was used, and not zero or the factory's 10 s.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s) << "not the factory's 10 s";
}

TEST_F(FactoryTest, LowerCaseSightingDoesNotMatch) {
    // Only the upper-case colon form can match a sighting; a lower-case text
    // fails to parse before any scan, so the nearest case is a text with
    // other separators, which parses but never equals the sighted text.
    platform::sim::PeripheralDescription advertises_only = bt::testing::DriveLikeDescription();
    // As the lookup cannot find the device, only a matching sighting could end the wait early.
    advertises_only.known = false;
    platform->AddPeripheral(advertises_only);
    DriverFactory factory(adapter, 300ms);
    const auto start = std::chrono::steady_clock::now();
    // This text parses to the same address, but the sighted text is 01:23:45:67:89:AB and the two
    // are compared as texts.
    EXPECT_FALSE(factory.NewDriver(BluetoothParam{"0123456789AB"}).ok());
    // At one advertisement every 5 ms the device is heard about sixty times in 300 ms, and none of
    // them ends the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "no sighting matched";
}

}  // namespace
}  // namespace tarvel::driver::bluetooth
