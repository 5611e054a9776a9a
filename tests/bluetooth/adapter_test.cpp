// The adapter over the simulated platform: scanning, connecting, awaiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "bluetooth/adapter.h"
#include "bluetooth/await.h"
#include "bluetooth/sim_peripherals.h"

namespace tarvel::bluetooth {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimCall;
using platform::sim::SimFault;
using testing::DriveLikeDescription;
using testing::Eventually;
using testing::kDriveAddress;

// Drives an Adapter against a simulated platform to check scan results, scan shutdown, connection
// setup and teardown, and waits on async operations. The fixture gives each test its own platform
// and adapter; a test typically adds peripherals, sets a fault on one platform call where it needs
// one, and then calls the adapter. Scan blocks until the scan has ended, so a test either stops it
// from inside the callback or runs it through ScanInBackground and ends it from the test thread.
// Callbacks run on other threads, so what they share with a test is atomic, guarded by a mutex or
// handed over through a promise.
class AdapterTest : public ::testing::Test {
protected:
    // Several tests wait for repeated advertisements, so a short interval keeps them quick.
    void SetUp() override { platform->SetAdvertisingInterval(5ms); }

    // Runs a scan on a thread of its own; the future holds its result.
    std::future<Error> ScanInBackground(Adapter::ScanCallback callback) {
        // The async policy forces a real thread; a deferred task would not start until get(), and
        // the tests would wait for callbacks that never come. The destructor of such a future
        // waits for the task, so a scan has to be stopped before its future is dropped.
        return std::async(std::launch::async, [this, callback] { return adapter.Scan(callback); });
    }

    Address DriveAddress() const { return Address::FromInteger(kDriveAddress); }

    // Must stay above adapter: members are initialized in declaration order, and adapter is built
    // from this pointer.
    std::shared_ptr<platform::sim::SimPlatform> platform = std::make_shared<platform::sim::SimPlatform>();
    Adapter adapter{platform};
};

TEST_F(AdapterTest, SecondScanFailsWithoutDisturbingTheFirst) {
    platform->AddPeripheral(DriveLikeDescription());
    std::atomic<int> seen{0};
    std::future<Error> first = ScanInBackground([&](Adapter&, const ScanResult&) { ++seen; });
    // One callback seen means the first scan really holds the adapter; without this wait the
    // second Scan could get in first.
    ASSERT_TRUE(Eventually([&] { return seen > 0; }));

    EXPECT_EQ(adapter.Scan([](Adapter&, const ScanResult&) { FAIL() << "second scan ran"; }).Message(),
              "bluetooth: a scan is already in progress");
    // Taken after the refusal, so any higher count comes from an advertisement delivered since
    // then.
    const int before = seen;
    EXPECT_TRUE(Eventually([&] { return seen > before; })) << "the first scan goes on";

    // An Error converts to true when it holds an error, so EXPECT_FALSE on a call's result means
    // that the call succeeded.
    EXPECT_FALSE(adapter.StopScan());
    // The bounded wait records a failure if Scan does not return, where get() alone would just
    // block.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(first.get());
}

TEST_F(AdapterTest, StopScanFromCallbackEndsScanAfterCallbackReturned) {
    platform->AddPeripheral(DriveLikeDescription());
    // The second round shows that stopping from a callback leaves the adapter ready for another
    // scan.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> returned{false};
        std::atomic<bool> stopped_once{false};
        Error result = adapter.Scan([&](Adapter& a, const ScanResult&) {
            // More advertisements may be delivered before the stop takes effect; exchange lets
            // only the first callback stop the scan and set returned.
            if (stopped_once.exchange(true)) return;
            IgnoreError(a.StopScan(), "the scan's own result is checked");
            std::this_thread::sleep_for(50ms);  // Scan must still wait for this callback
            returned = true;
        });
        EXPECT_FALSE(result) << result.Message();
        // False here would mean that Scan returned during the callback's 50 ms sleep, while the
        // callback still used this round's locals by reference.
        EXPECT_TRUE(returned);
    }
}

TEST_F(AdapterTest, AtMostTenCallbacksRunAtOnce) {
    // Fourteen peripherals, at 0x100 to 0x10D, are four more than the limit, so there is always
    // work waiting for an eleventh callback.
    for (uint64_t i = 0; i < 14; ++i) platform->AddPeripheral(DriveLikeDescription(0x100 + i));
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    int most = 0;
    bool release = false;
    std::future<Error> scan = ScanInBackground([&](Adapter&, const ScanResult&) {
        std::unique_lock lock(mu);
        // Counted under the lock, so most holds the true peak even if running drops again before
        // the test looks.
        most = std::max(most, ++running);
        cv.notify_all();
        // Each callback keeps its place until release is set, which makes the callbacks pile up to
        // the limit. The wait gives up the mutex meanwhile, so others can enter and count
        // themselves. The 10 s cap lets the callbacks end even if the test fails before it
        // releases them.
        cv.wait_for(lock, 10s, [&] { return release; });
        --running;
    });
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return running == 10; }));
    }
    std::this_thread::sleep_for(100ms);  // an eleventh would have started by now
    {
        // Setting release under the mutex keeps a callback from checking it, finding it false and
        // then missing the notification below.
        std::lock_guard lock(mu);
        EXPECT_EQ(running, 10);
        release = true;
    }
    cv.notify_all();
    EXPECT_FALSE(adapter.StopScan());
    ASSERT_EQ(scan.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(scan.get());
    // Read without the lock: scan.get() has returned, and Scan returns only once its callbacks are
    // done.
    EXPECT_EQ(most, 10);
    EXPECT_EQ(running, 0) << "Scan returns only after every callback";
}

TEST_F(AdapterTest, ScanResultCarriesTheAdvertisement) {
    platform::sim::PeripheralDescription desc = DriveLikeDescription();
    desc.rssi = -71;
    desc.local_name = "servo 7";
    desc.service_uuids = {testing::kVendorService, platform::ble::Guid16(0x180F)};
    // The second entry has no data bytes; it must still arrive as an entry with its company ID.
    desc.manufacturer_data = {{0x0059, {1, 2, 3}}, {0xFFFF, {}}};
    platform->AddPeripheral(desc);

    std::promise<ScanResult> first;
    std::atomic<bool> taken{false};
    std::future<Error> scan = ScanInBackground([&](Adapter& a, const ScanResult& r) {
        // A promise takes one value and a second set_value throws, so callbacks after the first
        // leave here.
        if (taken.exchange(true)) return;
        first.set_value(r);
        IgnoreError(a.StopScan(), "the scan's own result is checked");
    });
    // Blocks until the first callback has delivered its copy; that callback then stops the scan,
    // which lets scan.get() finish.
    ScanResult result = first.get_future().get();
    EXPECT_FALSE(scan.get());

    EXPECT_EQ(result.Address.String(), "01:23:45:67:89:AB");
    EXPECT_FALSE(result.Address.IsRandom());
    EXPECT_EQ(result.RSSI, -71);
    EXPECT_EQ(result.AdvertisementPayload.LocalName, "servo 7");
    ASSERT_EQ(result.AdvertisementPayload.ServiceUUIDs.size(), 2u);
    // A vendor's 128-bit UUID whole, not cut to the SIG UUID 0xabcd.
    EXPECT_EQ(result.AdvertisementPayload.ServiceUUIDs[0].String(), "1234abcd-5555-6666-7777-888888888888");
    EXPECT_FALSE(result.AdvertisementPayload.HasServiceUUID(New16BitUUID(0xABCD)));
    // A 16-bit UUID comes out in its full 128-bit form: 0x180F fills the first group as 0000180f.
    EXPECT_EQ(result.AdvertisementPayload.ServiceUUIDs[1].String(), "0000180f-0000-1000-8000-00805f9b34fb");
    EXPECT_TRUE(result.AdvertisementPayload.HasServiceUUID(New16BitUUID(0x180F)));
    ASSERT_EQ(result.AdvertisementPayload.ManufacturerData.size(), 2u);
    EXPECT_EQ(result.AdvertisementPayload.ManufacturerData[0].CompanyID, 0x0059);
    EXPECT_EQ(result.AdvertisementPayload.ManufacturerData[0].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(result.AdvertisementPayload.ManufacturerData[1].CompanyID, 0xFFFF);
    EXPECT_TRUE(result.AdvertisementPayload.ServiceData.empty());
}

TEST_F(AdapterTest, UnreadableServiceUuidIsSkippedAndReported) {
    platform::sim::PeripheralDescription desc = DriveLikeDescription();
    desc.service_uuids = {platform::ble::Guid16(0x1801), platform::ble::Guid16(0x180F)};
    platform->AddPeripheral(desc);
    // The fault hits one read and is then used up: 0x1801 is lost, while 0x180F from the same
    // advertisement is still read.
    platform->SetFault(SimCall::AdvertisedServiceUuid, SimFault{Error::New("read failed"), {}, {}, false, 1});

    ::testing::internal::CaptureStderr();
    std::promise<ScanResult> first;
    std::atomic<bool> taken{false};
    Error result = adapter.Scan([&](Adapter& a, const ScanResult& r) {
        if (taken.exchange(true)) return;
        first.set_value(r);
        IgnoreError(a.StopScan(), "the scan's own result is checked");
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    // The whole captured output is compared, so the message must appear exactly once, however many
    // advertisements were handled.
    EXPECT_EQ(err, "failed to get service UUID\n");
    ScanResult r = first.get_future().get();
    ASSERT_EQ(r.AdvertisementPayload.ServiceUUIDs.size(), 1u);
    EXPECT_EQ(r.AdvertisementPayload.ServiceUUIDs[0], New16BitUUID(0x180F));
}

TEST_F(AdapterTest, WithoutAdvertisementOnlyAddressAndSignal) {
    platform::sim::PeripheralDescription desc = DriveLikeDescription();
    // The callback still runs for such a peripheral; the address is filled in and the payload
    // stays empty.
    desc.with_advertisement = false;
    platform->AddPeripheral(desc);
    std::promise<ScanResult> first;
    std::atomic<bool> taken{false};
    EXPECT_FALSE(adapter.Scan([&](Adapter& a, const ScanResult& r) {
        if (taken.exchange(true)) return;
        first.set_value(r);
        IgnoreError(a.StopScan(), "the scan's own result is checked");
    }));
    ScanResult r = first.get_future().get();
    EXPECT_EQ(r.Address, DriveAddress());
    EXPECT_EQ(r.AdvertisementPayload.LocalName, "");
    EXPECT_TRUE(r.AdvertisementPayload.ServiceUUIDs.empty());
}

TEST_F(AdapterTest, StopErrors) {
    platform->AddPeripheral(DriveLikeDescription());
    // Two ways for the stop to go wrong: the stop error is read and holds a code, or reading it
    // fails and the text of that failure is appended.
    const struct Row {
        const char* name;
        SimFault fault;
        const char* expected;
    } rows[] = {
        {"code", SimFault{{}, {}, 5, false, 1}, "failed to stop scanning (error code 5)"},
        {"unreadable", SimFault{Error::New("no args"), {}, {}, false, 1},
         "failed to get stopping error value: no args"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform->SetFault(SimCall::StoppedError, row.fault);
        Error result = adapter.Scan(
            [](Adapter& a, const ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); });
        // The stop error comes out of Scan, which is why the callback may ignore what StopScan
        // returns.
        EXPECT_EQ(result.Message(), row.expected);
    }
    // The stack stops the watcher by itself.
    std::atomic<int> seen{0};
    std::future<Error> scan = ScanInBackground([&](Adapter&, const ScanResult&) { ++seen; });
    ASSERT_TRUE(Eventually([&] { return seen > 0; }));
    // Nobody calls StopScan here; Scan has to notice the stop, return by itself and pass on code
    // 7.
    platform->StopWatchers(7);
    ASSERT_EQ(scan.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(scan.get().Message(), "failed to stop scanning (error code 7)");
    // Idle again: a new scan runs.
    EXPECT_FALSE(adapter.Scan(
        [](Adapter& a, const ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }));
}

TEST_F(AdapterTest, ScanSetupFailuresLeaveAdapterIdle) {
    platform->AddPeripheral(DriveLikeDescription());
    // Each platform call made while setting up a scan fails in turn, so every partial setup has to
    // be undone.
    for (SimCall call : {SimCall::NewAdvertisementWatcher, SimCall::SetScanningMode, SimCall::AddReceived,
                         SimCall::AddStopped, SimCall::WatcherStart}) {
        SCOPED_TRACE(static_cast<int>(call));
        const Error platform_error = Error::New("platform refused");
        platform->SetFault(call, SimFault{platform_error, {}, {}, false, 1});
        Error result =
            adapter.Scan([](Adapter&, const ScanResult&) { ADD_FAILURE() << "callback after a failed start"; });
        EXPECT_EQ(result, platform_error) << "the platform's error, unchanged";
        // The fault was used up by the failed attempt, so this scan meets a working platform. An
        // adapter still marked as scanning would refuse it with "a scan is already in progress".
        EXPECT_FALSE(adapter.Scan(
            [](Adapter& a, const ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }));
    }
}

TEST_F(AdapterTest, StopScanWithoutScanDoesNothing) { EXPECT_FALSE(adapter.StopScan()); }

TEST_F(AdapterTest, ConnectAndDisconnect) {
    auto peripheral = platform->AddPeripheral(DriveLikeDescription());
    Result<Device> device = adapter.Connect(DriveAddress(), {});
    ASSERT_TRUE(device.ok()) << device.error().Message();
    EXPECT_EQ(device->Address, DriveAddress());
    EXPECT_TRUE(peripheral->Connected());
    EXPECT_EQ(*device->MaxPduSize(), 23);
    // The copy holds its own references to the device and session, so Disconnect on the original
    // empties only the original's pointers.
    Device copy = *device;
    EXPECT_FALSE(device->Disconnect());
    EXPECT_FALSE(device->device);
    EXPECT_FALSE(device->session);
    EXPECT_TRUE(copy.ctx->Canceled()) << "copies share the cancellation signal";
    ASSERT_TRUE(platform->WaitIdle(2s));
    // The copy's references have to go too before the peripheral is expected to be disconnected.
    copy = Device{};
    EXPECT_FALSE(peripheral->Connected());
}

TEST_F(AdapterTest, UnknownAddressAndZeroDevice) {
    platform::sim::PeripheralDescription seen_only = DriveLikeDescription();
    seen_only.known = false;
    platform->AddPeripheral(seen_only);
    // A peripheral added with known set to false and an address that was never added must give the
    // same error.
    for (uint64_t address : {kDriveAddress, uint64_t{0x0000000000AA}}) {
        Result<Device> device = adapter.Connect(Address::FromInteger(address), {});
        ASSERT_FALSE(device.ok());
        EXPECT_EQ(device.error().Message(), "device with the given address was not found");
    }
    // A default Device has nothing to close, so Disconnect succeeds, while MaxPduSize has no value
    // to give and returns an error.
    Device zero;
    EXPECT_FALSE(zero.Disconnect());
    EXPECT_FALSE(zero.MaxPduSize().ok());
}

TEST_F(AdapterTest, ConnectFailuresLeaveNothingConnected) {
    auto peripheral = platform->AddPeripheral(DriveLikeDescription());
    const Error refused = Error::New("refused");
    // Steps of Connect fail in two ways. An error from the platform call itself comes back
    // unchanged, as "refused". An async operation that ends badly gets the step's text and its
    // status number: Canceled gives "error connecting to device: async operation failed with
    // status 2", and Error gives status 3.
    const struct Row {
        SimCall call;
        SimFault fault;
        std::string expected;
    } rows[] = {
        {SimCall::FromBluetoothAddress, SimFault{refused, {}, {}, false, 1}, "refused"},
        {SimCall::FromBluetoothAddress, SimFault{{}, platform::ble::AsyncStatus::Canceled, {}, false, 1},
         "error connecting to device: async operation failed with status 2"},
        {SimCall::FromBluetoothAddress, SimFault{{}, platform::ble::AsyncStatus::Error, {}, false, 1},
         "error connecting to device: async operation failed with status 3"},
        {SimCall::BluetoothDeviceId, SimFault{refused, {}, {}, false, 1}, "refused"},
        {SimCall::GattSessionFromDeviceId, SimFault{refused, {}, {}, false, 1}, "refused"},
        {SimCall::GattSessionFromDeviceId, SimFault{{}, platform::ble::AsyncStatus::Canceled, {}, false, 1},
         "error getting gatt session: async operation failed with status 2"},
        {SimCall::MaintainConnection, SimFault{refused, {}, {}, false, 1}, "refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        platform->SetFault(row.call, row.fault);
        Result<Device> device = adapter.Connect(DriveAddress(), {});
        ASSERT_FALSE(device.ok());
        EXPECT_EQ(device.error().Message(), row.expected);
        // Waiting for the platform to go idle keeps work still under way from changing the answer
        // of Connected.
        ASSERT_TRUE(platform->WaitIdle(2s));
        EXPECT_FALSE(peripheral->Connected());
    }
}

TEST_F(AdapterTest, DisconnectFailuresStillGiveUpTheObjects) {
    auto peripheral = platform->AddPeripheral(DriveLikeDescription());
    for (SimCall call : {SimCall::SessionClose, SimCall::DeviceClose}) {
        SCOPED_TRACE(static_cast<int>(call));
        Result<Device> device = adapter.Connect(DriveAddress(), {});
        ASSERT_TRUE(device.ok());
        const Error refused = Error::New("close refused");
        platform->SetFault(call, SimFault{refused, {}, {}, false, 1});
        // The close error is returned, yet both pointers are cleared, so the second Disconnect
        // below finds nothing to close and succeeds.
        EXPECT_EQ(device->Disconnect(), refused);
        EXPECT_FALSE(device->device);
        EXPECT_FALSE(device->session);
        EXPECT_FALSE(device->Disconnect()) << "nothing left to close";
        device = Device{};
        ASSERT_TRUE(platform->WaitIdle(2s));
        EXPECT_FALSE(peripheral->Connected()) << "released objects end the connection";
    }
}

TEST_F(AdapterTest, AwaitGivesUpOnAnOperationThatNeverEnds) {
    platform->AddPeripheral(DriveLikeDescription());
    // With the fourth field true the operation starts but never completes, so only the timeout can
    // end the wait.
    platform->SetFault(SimCall::FromBluetoothAddress, SimFault{{}, {}, {}, true, 1});
    Result<platform::ble::AsyncOperationPtr<std::shared_ptr<platform::ble::BluetoothLEDevice>>> op =
        platform->FromBluetoothAddressAsync(kDriveAddress);
    ASSERT_TRUE(op.ok());
    const auto start = std::chrono::steady_clock::now();
    Error err = awaitAsyncOperation(**op, 100ms);
    const auto took = std::chrono::steady_clock::now() - start;
    // Giving up reads like a canceled operation: status 2, as in the Canceled rows of the connect
    // failures.
    EXPECT_EQ(err.Message(), "async operation failed with status 2");
    // The lower bound shows that the full timeout was waited out, the upper one that the wait did
    // not run on far beyond it.
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
}

// A host asked to stop (the tool on Ctrl-C) ends a wait at once; a wait that
// begins after the cancel runs as any other.
TEST_F(AdapterTest, CancelEndsTheWaitsInProgressOnly) {
    platform->AddPeripheral(DriveLikeDescription());
    platform->SetFault(SimCall::FromBluetoothAddress, SimFault{{}, {}, {}, true, 1});
    auto hanging = platform->FromBluetoothAddressAsync(kDriveAddress);
    ASSERT_TRUE(hanging.ok());
    const auto start = std::chrono::steady_clock::now();
    std::future<Error> waited = std::async(std::launch::async, [&] { return awaitAsyncOperation(**hanging); });
    // Cancelled again until the wait has begun and ended.
    while (waited.wait_for(10ms) != std::future_status::ready && std::chrono::steady_clock::now() - start < 10s)
        CancelWaitsInProgress();
    ASSERT_EQ(waited.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(waited.get().Message(), "async operation failed with status 2");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not the operation's own limit of 60 s";

    CancelWaitsInProgress();  // nothing waits now
    auto later = platform->FromBluetoothAddressAsync(kDriveAddress);
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(awaitAsyncOperation(**later));
}

TEST_F(AdapterTest, AwaitSecondHandlerIsRefused) {
    platform->AddPeripheral(DriveLikeDescription());
    auto op = platform->FromBluetoothAddressAsync(kDriveAddress);
    ASSERT_TRUE(op.ok());
    ASSERT_FALSE(awaitAsyncOperation(**op));
    // The first await has already set the operation's completion handler, and the platform refuses
    // another; an operation can be awaited only once.
    Error again = awaitAsyncOperation(**op);
    EXPECT_TRUE(again) << "the platform's refusal is returned";
}

TEST_F(AdapterTest, ConcurrentConnectsAndScans) {
    for (uint64_t i = 0; i < 4; ++i) platform->AddPeripheral(DriveLikeDescription(0x200 + i));
    std::atomic<int> seen{0};
    std::future<Error> scan = ScanInBackground([&](Adapter&, const ScanResult&) { ++seen; });
    std::vector<std::thread> threads;
    std::atomic<int> connected{0};
    for (uint64_t i = 0; i < 4; ++i) {
        // Captured by value because the loop goes on changing i while the thread runs; each thread
        // thus keeps to its own address, 0x200 to 0x203.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                Result<Device> device = adapter.Connect(Address::FromInteger(0x200 + i), {});
                // A failed connect is only left uncounted; the total of 4 threads times 10 rounds,
                // 40, shows it afterwards.
                if (!device.ok()) continue;
                ++connected;
                IgnoreError(device->Disconnect(), "only the connects are counted");
            }
        });
    }
    // Joined before StopScan, so the connects take place while the scan is still running.
    for (auto& t : threads) t.join();
    EXPECT_EQ(connected, 40);
    ASSERT_TRUE(Eventually([&] { return seen > 0; }));
    EXPECT_FALSE(adapter.StopScan());
    EXPECT_FALSE(scan.get());
}

}  // namespace
}  // namespace tarvel::bluetooth
