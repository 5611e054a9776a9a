// What the Bluetooth LE link driver does once per adapter: enabling it, and
// the sighting wait for a device the system does not know.
#include <gtest/gtest.h>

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
    void SetUp() override { platform->SetAdvertisingInterval(5ms); }

    std::shared_ptr<platform::sim::SimPlatform> platform = std::make_shared<platform::sim::SimPlatform>();
    bt::Adapter adapter{platform};
    LogCapture logs;
};

TEST_F(FactoryTest, EnableFailureIsLoggedOnceAndCreationGoesOn) {
    platform->AddPeripheral(bt::testing::DriveLikeDescription());
    platform->SetFault(SimCall::Initialize, SimFault{Error::New("no runtime"), {}, {}, false, 0});
    DriverFactory factory(adapter, 200ms);
    for (int i = 0; i < 3; ++i) {
        Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
        ASSERT_TRUE(driver.ok()) << driver.error().Message();
        EXPECT_FALSE((*driver)->Close());
    }
    ASSERT_EQ(logs.Count("enable bluetooth failed"), 1u);
    EXPECT_EQ(AttrOf(logs.WithMessage("enable bluetooth failed")[0], "err"), "no runtime");
}

TEST_F(FactoryTest, NoEnableBeforeTheAddressParses) {
    platform->SetFault(SimCall::Initialize, SimFault{Error::New("no runtime"), {}, {}, false, 0});
    DriverFactory factory(adapter, 200ms);
    EXPECT_FALSE(factory.NewDriver(BluetoothParam{"nonsense"}).ok());
    EXPECT_EQ(logs.Count("enable bluetooth failed"), 0u);
}

TEST_F(FactoryTest, SightingEndsTheWaitEarlyWithTheSameOutcome) {
    platform::sim::PeripheralDescription advertises_only = bt::testing::DriveLikeDescription();
    advertises_only.known = false;
    platform->AddPeripheral(advertises_only);
    DriverFactory factory(adapter, 10s);
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<DriverProto>> driver = factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(driver.ok());
    EXPECT_EQ(driver.error().Message(), "device with the given address was not found");
    EXPECT_LT(took, 5s) << "the sighting ended the wait";
    EXPECT_EQ(logs.Count("connect failed"), 0u);
    // The scan stopped on the sighting: the adapter is free again.
    EXPECT_TRUE(bt::testing::Eventually(
        [&] { return !adapter.Scan([](bt::Adapter& a, const bt::ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }); }));
}

TEST_F(FactoryTest, BusyAdapterMakesALaterWaitLastItsTime) {
    DriverFactory factory(adapter, 300ms);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(factory.NewDriver(BluetoothParam{"01:23:45:67:89:AB"}).error().Message(),
                  "device with the given address was not found");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 3s);
    }
    // Both waits are over; the first scan still runs, the second found the adapter busy.
    EXPECT_EQ(adapter.Scan([](bt::Adapter&, const bt::ScanResult&) {}).Message(),
              "bluetooth: a scan is already in progress");
    // The factory stops and joins its scans when it goes (the test would hang otherwise).
}

TEST_F(FactoryTest, LowerCaseSightingDoesNotMatch) {
    // Only the upper-case colon form can match a sighting; a lower-case text
    // fails to parse before any scan, so the nearest case is a text with
    // other separators, which parses but never equals the sighted text.
    platform::sim::PeripheralDescription advertises_only = bt::testing::DriveLikeDescription();
    advertises_only.known = false;
    platform->AddPeripheral(advertises_only);
    DriverFactory factory(adapter, 300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(factory.NewDriver(BluetoothParam{"0123456789AB"}).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "no sighting matched";
}

}  // namespace
}  // namespace tarvel::driver::bluetooth
