// The Windows Runtime backend under the access layer (adapter, GATT client),
// over fake runtime classes backed by the simulated stack: scanning and its
// events, connection and discovery, reads, writes and notifications,
// HRESULT failures, completion handlers and apartments.
#include <objbase.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include "bluetooth/adapter.h"
#include "bluetooth/await.h"
#include "bluetooth/gatt.h"
#include "bluetooth/sim_peripherals.h"
#include "can/log_capture.h"
#include "winrt/fixture.h"

namespace tarvel::testing::winrt_fake {
namespace {

using namespace std::chrono_literals;
namespace ble = platform::ble;
namespace bt = tarvel::bluetooth;
using bt::testing::DriveLikeDescription;
using bt::testing::kDriveAddress;
using platform::sim::SimCall;
using platform::sim::SimFault;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;

// Gives each test a real adapter over the Windows Runtime platform, with the simulated stack
// behind it. The two members are created with the fixture object, so they exist before SetUp runs.
class Backend : public WithFakes {
protected:
    void SetUp() override {
        WithFakes::SetUp();
        // A short interval lets tests that wait for several advertisements finish quickly.
        Stack().SetAdvertisingInterval(5ms);
    }
    void TearDown() override {
        // The adapter and the platform go first, so the objects under test have been let go before
        // the peripherals are removed and the base fixture takes down its fakes.
        adapter.reset();
        platform.reset();
        Stack().RemoveAllPeripherals();
        WithFakes::TearDown();
    }

    // Scan blocks until the scan ends, so it needs a thread of its own. The future comes from
    // std::async and its destructor waits for that thread: a test must end the scan, and must keep
    // the adapter until then.
    std::future<Error> ScanInBackground(bt::Adapter::ScanCallback callback) {
        return std::async(std::launch::async, [this, callback] { return adapter->Scan(callback); });
    }

    Result<bt::Device> ConnectDrive() { return adapter->Connect(bt::Address::FromInteger(kDriveAddress), {}); }

    std::shared_ptr<ble::Platform> platform = platform::winrt::NewWinRtPlatform();
    std::unique_ptr<bt::Adapter> adapter = std::make_unique<bt::Adapter>(platform);
};

TEST_F(Backend, ScanReportsEachAdvertisementOnPoolThreadsAndStopsOnRequest) {
    platform::sim::PeripheralDescription desc = DriveLikeDescription();
    desc.rssi = -42;
    desc.service_uuids = {ble::Guid16(0x180f), ble::Guid16(0xabf0)};
    // The second entry has an empty payload, to show that a company id without data is still
    // reported.
    desc.manufacturer_data = {{0x0059, {1, 2, 3}}, {0x004c, {}}};
    Stack().AddPeripheral(desc);
    ASSERT_FALSE(adapter->Enable());

    std::mutex mu;
    std::vector<bt::ScanResult> results;
    std::set<std::thread::id> threads;
    const std::thread::id scanning = std::this_thread::get_id();
    Error scanned = adapter->Scan([&](bt::Adapter& a, const bt::ScanResult& r) {
        std::lock_guard lock(mu);
        results.push_back(r);
        threads.insert(std::this_thread::get_id());
        // Testing for exactly 3 asks for the stop once, even if further advertisements arrive
        // before the scan has ended. The lock is needed because callbacks come from pool threads.
        if (results.size() == 3) {
            EXPECT_FALSE(a.StopScan());
        }
    });
    EXPECT_FALSE(scanned) << scanned.Message();
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(threads.count(scanning), 0u) << "callbacks run on the pool, not in Scan's caller";
    const bt::ScanResult& r = results[0];
    EXPECT_EQ(r.Address.String(), "01:23:45:67:89:AB");
    EXPECT_EQ(r.RSSI, -42);
    EXPECT_EQ(r.AdvertisementPayload.LocalName, "drive");
    ASSERT_EQ(r.AdvertisementPayload.ServiceUUIDs.size(), 2u);
    // A 16-bit id takes the low half of the first group of the Bluetooth base UUID, so 0x180f is
    // reported as 0000180f followed by the fixed rest.
    EXPECT_EQ(r.AdvertisementPayload.ServiceUUIDs[0].String(), "0000180f-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(r.AdvertisementPayload.ServiceUUIDs[1].String(), "0000abf0-0000-1000-8000-00805f9b34fb");
    ASSERT_EQ(r.AdvertisementPayload.ManufacturerData.size(), 2u);
    EXPECT_EQ(r.AdvertisementPayload.ManufacturerData[0].CompanyID, 0x0059);
    EXPECT_EQ(r.AdvertisementPayload.ManufacturerData[0].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(r.AdvertisementPayload.ManufacturerData[1].CompanyID, 0x004c);
    EXPECT_TRUE(r.AdvertisementPayload.ManufacturerData[1].Data.empty());
    // Three results account for three invocations, so a higher count means that another delegate,
    // such as the one for the stop, ran as well.
    EXPECT_GT(TheLedger().delegates_invoked.load(), 3);
}

TEST_F(Backend, WatcherStoppedByTheStackEndsTheScanWithItsError) {
    Stack().AddPeripheral(DriveLikeDescription());
    // The first row stops the watcher with a readable error code, which must appear in the
    // message. The second makes reading that code fail, so the message must carry the HRESULT of
    // the failed read instead.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        int32_t stop_error;
        std::string expected;
    } rows[] = {
        {"radio off", [] {}, 1, "failed to stop scanning (error code 1)"},
        {"stop error unreadable", [] { Faults().Set(FakeCall::StoppedError, E_ACCESSDENIED, 1); }, 0,
         "failed to get stopping error value: bluetooth: BluetoothLEAdvertisementWatcherStoppedEventArgs.Error failed "
         "(0x80070005)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        std::atomic<int> seen{0};
        std::future<Error> scan = ScanInBackground([&](bt::Adapter&, const bt::ScanResult&) { ++seen; });
        // One advertisement proves that the watcher is running; without this wait the stop could
        // come before there is a watcher to stop.
        ASSERT_TRUE(Eventually([&] { return seen > 0; }));
        Stack().StopWatchers(row.stop_error);
        ASSERT_EQ(scan.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(scan.get().Message(), row.expected);
    }
}

TEST_F(Backend, ScanFailuresCarryTheFailedCallAndItsHresult) {
    Stack().AddPeripheral(DriveLikeDescription());
    const struct Row {
        FakeCall call;
        // A code written as a number needs a cast, as 0x8007048F lies above the signed 32-bit
        // range and a braced initializer does not allow narrowing.
        HRESULT hr;
        const char* expected;
    } rows[] = {
        {FakeCall::ActivateWatcher, REGDB_E_CLASSNOTREG, "Bluetooth LE is not available on this system"},
        {FakeCall::ActivateWatcher, E_ACCESSDENIED,
         "bluetooth: activating Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher failed "
         "(0x80070005)"},
        {FakeCall::ActivateInstance, E_OUTOFMEMORY,
         "bluetooth: activating Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher failed "
         "(0x8007000E)"},
        {FakeCall::PutScanningMode, E_INVALIDARG,
         "bluetooth: BluetoothLEAdvertisementWatcher.ScanningMode failed (0x80070057)"},
        {FakeCall::AddReceived, E_FAIL, "bluetooth: BluetoothLEAdvertisementWatcher.Received failed (0x80004005)"},
        {FakeCall::AddStopped, E_FAIL, "bluetooth: BluetoothLEAdvertisementWatcher.Stopped failed (0x80004005)"},
        {FakeCall::WatcherStart, static_cast<HRESULT>(0x8007048F),
         "bluetooth: BluetoothLEAdvertisementWatcher.Start failed (0x8007048F)"},
    };
    // The rows fail activation, the scanning mode, each event registration and the start in turn.
    // An unregistered class gets a message of its own, while the other codes are reported with the
    // name of the call and the value.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // The count of 1 spends the fault on the first Scan, which is why the second Scan in this
        // row can succeed.
        Faults().Set(row.call, row.hr, 1);
        // The callback matters only if the scan starts in spite of the fault: it then stops the
        // scan, so that the comparison fails instead of Scan running on.
        EXPECT_EQ(adapter->Scan([](bt::Adapter& a, const bt::ScanResult&) { EXPECT_FALSE(a.StopScan()); }).Message(),
                  row.expected);
        // The adapter is idle again and every reference went.
        EXPECT_FALSE(adapter->Scan([](bt::Adapter& a, const bt::ScanResult&) { EXPECT_FALSE(a.StopScan()); }));
        // Checked for each row, since a late failure such as Start's leaves a watcher and two
        // registered handlers to let go.
        ExpectAllReleased();
    }
}

TEST_F(Backend, ConnectDiscoverReadWriteAndNotify) {
    std::shared_ptr<platform::sim::Peripheral> peripheral = Stack().AddPeripheral(DriveLikeDescription());
    Result<bt::Device> device = ConnectDrive();
    ASSERT_TRUE(device.ok()) << device.error().Message();
    EXPECT_TRUE(peripheral->Connected());
    // 23 bytes is the ATT MTU that a Bluetooth LE link has before a larger one is agreed.
    EXPECT_EQ(*device->MaxPduSize(), 23);

    // The empty list sets no filter, so all four services of the simulated drive come back. The
    // indexes used below rely on their order.
    Result<std::vector<bt::DeviceService>> services = device->DiscoverServices({});
    ASSERT_TRUE(services.ok()) << services.error().Message();
    ASSERT_EQ(services->size(), 4u);
    EXPECT_EQ((*services)[1].String(), "0000abf0-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*services)[3].String(), "1234abcd-5555-6666-7777-888888888888");

    Result<std::vector<bt::DeviceCharacteristic>> name = (*services)[0].DiscoverCharacteristics({});
    ASSERT_TRUE(name.ok()) << name.error().Message();
    ASSERT_EQ(name->size(), 1u);
    // Deliberately shorter than the value. Read fills the 3 bytes that fit and returns the full
    // length of 5, so a caller can tell that the value was cut.
    std::vector<uint8_t> buffer(3);
    Result<size_t> read = (*name)[0].Read(buffer);
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(*read, 5u);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{'d', 'r', 'i'}));

    Result<std::vector<bt::DeviceCharacteristic>> drive = (*services)[1].DiscoverCharacteristics({});
    ASSERT_TRUE(drive.ok()) << drive.error().Message();
    ASSERT_EQ(drive->size(), 2u);
    const bt::DeviceCharacteristic& answers = (*drive)[0];
    const bt::DeviceCharacteristic& requests = (*drive)[1];
    EXPECT_EQ(answers.properties, ble::kPropertyNotify);

    // Ten bytes, the last being the sum of the others: 0x01 + 0x40 + 0x41 + 0x60 = 0xE2. The
    // backend has to pass them on unchanged.
    const std::vector<uint8_t> frame = {1, 0x40, 0x41, 0x60, 0, 0, 0, 0, 0, 0xE2};
    EXPECT_EQ(*requests.WriteWithoutResponse(frame), frame.size());
    // The two write calls must reach the stack with different options, which the records below
    // tell apart.
    EXPECT_EQ(*requests.Write(std::vector<uint8_t>{9}), 1u);
    const std::vector<platform::sim::WriteRecord> writes = peripheral->Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, frame);
    EXPECT_EQ(writes[0].option, ble::WriteOption::WriteWithoutResponse);
    EXPECT_EQ(writes[1].bytes, std::vector<uint8_t>{9});
    EXPECT_EQ(writes[1].option, ble::WriteOption::WriteWithResponse);

    std::mutex mu;
    std::vector<std::vector<uint8_t>> values;
    std::set<std::thread::id> threads;
    ASSERT_FALSE(answers.EnableNotifications([&](std::vector<uint8_t> v) {
        std::lock_guard lock(mu);
        values.push_back(std::move(v));
        threads.insert(std::this_thread::get_id());
    }));
    // Enabling notifications must have written the client configuration descriptor by the time the
    // call returns.
    EXPECT_EQ(peripheral->Cccd(bt::testing::kAnswers), ble::DescriptorValue::Notify);
    // The two values differ in length and content, so a merged, cut or swapped delivery would
    // show.
    peripheral->Notify(bt::testing::kAnswers, {1, 2, 3, 4, 5, 6});
    peripheral->Notify(bt::testing::kAnswers, {7, 8, 9, 10});
    // Notifications arrive on other threads, hence the polling. The callback adds the value and
    // the thread id under one lock, so a size of 2 seen under that lock means both ids are in as
    // well.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mu);
        return values.size() == 2;
    }));
    EXPECT_EQ(values[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values[1], (std::vector<uint8_t>{7, 8, 9, 10}));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    EXPECT_FALSE(device->Disconnect());
    EXPECT_FALSE(peripheral->Connected());
    // Disconnect has to close each of the four services discovered above.
    EXPECT_EQ(peripheral->ServicesClosed(), 4);
    // Putting empty results in place drops the services and characteristics that the test still
    // holds. `answers` and `requests` refer into `drive` and must not be used after this.
    services = Result<std::vector<bt::DeviceService>>(std::vector<bt::DeviceService>{});
    name = Result<std::vector<bt::DeviceCharacteristic>>(std::vector<bt::DeviceCharacteristic>{});
    drive = name;
}

TEST_F(Backend, UnknownAddressAndFailedOperations) {
    Stack().AddPeripheral(DriveLikeDescription());
    // Differs from the drive's address only in the last byte, AC instead of AB.
    Result<bt::Device> unknown = adapter->Connect(bt::Address::FromInteger(0x0123456789AC), {});
    EXPECT_EQ(unknown.error().Message(), "device with the given address was not found");

    const struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    } rows[] = {
        {"canceled",
         [] {
             // The simulated stack ends the lookup as Canceled, whose numeric value 2 is the
             // status in the expected message.
             Stack().SetFault(SimCall::FromBluetoothAddress, SimFault{{}, ble::AsyncStatus::Canceled, {}, false, 1});
         },
         "error connecting to device: async operation failed with status 2"},
        {"lookup refused", [] { Faults().Set(FakeCall::FromBluetoothAddress, E_ACCESSDENIED, 1); },
         "bluetooth: BluetoothLEDevice.FromBluetoothAddressAsync failed (0x80070005)"},
        {"completion handler refused", [] { Faults().Set(FakeCall::PutCompleted, E_FAIL, 1); },
         "error connecting to device: bluetooth: BluetoothLEDevice.FromBluetoothAddressAsync completion handler failed "
         "(0x80004005)"},
        {"results refused", [] { Faults().Set(FakeCall::GetResults, static_cast<HRESULT>(0x8007001F), 1); },
         "bluetooth: BluetoothLEDevice.FromBluetoothAddressAsync failed (0x8007001F)"},
        {"contract 5 missing", [] { Faults().Set(FakeCall::QueryDevice4, E_NOINTERFACE, 1); },
         "bluetooth: BluetoothLEDevice as IBluetoothLEDevice4 failed (0x80004002)"},
        {"no device id statics", [] { Faults().Set(FakeCall::ActivateDeviceIdStatics, REGDB_E_CLASSNOTREG, 1); },
         "Bluetooth LE is not available on this system"},
        {"session lookup", [] { Faults().Set(FakeCall::FromDeviceId, E_FAIL, 1); },
         "bluetooth: GattSession.FromDeviceIdAsync failed (0x80004005)"},
        {"maintain connection", [] { Faults().Set(FakeCall::PutMaintainConnection, E_ACCESSDENIED, 1); },
         "bluetooth: GattSession.MaintainConnection failed (0x80070005)"},
    };
    // The rows move forward through the connection: lookup, its completion and results, the device
    // interface, then the session. Only a failure while waiting for the operation gets the prefix
    // "error connecting to device"; a refused call is reported by its own name and code.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        Result<bt::Device> device = ConnectDrive();
        ASSERT_FALSE(device.ok());
        EXPECT_EQ(device.error().Message(), row.expected);
        // The later rows fail when a device object already exists, so this also checks that a
        // half-made connection is let go.
        ExpectAllReleased();
    }
}

// The envelope keeps the access layer's text; the record at Debug level has
// the HRESULT the operation ended with (IAsyncInfo.ErrorCode).
TEST_F(Backend, FailedOperationsLogTheirHresultBesideTheStatus) {
    Stack().AddPeripheral(DriveLikeDescription());
    const struct Row {
        const char* name;
        SimCall call;
        HRESULT code;
        std::string error;
        std::string cause;
    } rows[] = {
        {"device lookup", SimCall::FromBluetoothAddress, static_cast<HRESULT>(0x8007048F),
         "error connecting to device: async operation failed with status 3",
         "BluetoothLEDevice.FromBluetoothAddressAsync ended with HRESULT 0x8007048F"},
        {"service discovery", SimCall::GetGattServices, static_cast<HRESULT>(0x80650003),
         "async operation failed with status 3",
         "BluetoothLEDevice.GetGattServicesWithCacheModeAsync ended with HRESULT 0x80650003"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stack().SetFault(row.call, SimFault{{}, ble::AsyncStatus::Error, {}, false, 1});
        Faults().Set(FakeCall::AsyncErrorCode, row.code, 1);
        LogCapture logs;
        Error failed;
        if (Result<bt::Device> device = ConnectDrive(); !device) {
            failed = device.error();
        } else {
            Result<std::vector<bt::DeviceService>> services = device->DiscoverServices({});
            if (!services) failed = services.error();
            EXPECT_FALSE(device->Disconnect());
        }
        EXPECT_EQ(failed.Message(), row.error);
        std::vector<log::Record> why = logs.WithMessage("async operation failed with status 3");
        ASSERT_EQ(why.size(), 1u);
        EXPECT_EQ(why[0].level, log::Level::Debug);
        EXPECT_EQ(AttrOf(why[0], "status"), "3");
        EXPECT_EQ(AttrOf(why[0], "cause"), row.cause);
        ExpectAllReleased();
    }
}

// A device with a random address is not found by its address alone: the
// backend asks once more with the address type it advertised with, or with
// "random" where it was not seen (or the system does not say).
TEST_F(Backend, DeviceNotFoundByAddressIsLookedUpWithItsAddressType) {
    Stack().AddPeripheral(DriveLikeDescription());
    const struct Row {
        const char* name;
        std::optional<int32_t> advertised;  // the drive's BluetoothAddressType, when it needs one
        bool scan_first;
        std::function<void()> arrange;
        uint64_t address;
        std::string error;  // empty: connected
        std::vector<int32_t> asked;
    } rows[] = {
        {"public, found by its address alone", std::nullopt, false, [] {}, kDriveAddress, "", {}},
        {"random, never seen", 1, false, [] {}, kDriveAddress, "", {1}},
        // (Before the drive is seen saying its type: the backend keeps what it saw.)
        {"seen on a system that does not say the type", 1, true,
         [] { Faults().Set(FakeCall::QueryReceivedArgs2, E_NOINTERFACE); }, kDriveAddress, "", {1}},
        {"seen advertising its type", 0, true, [] {}, kDriveAddress, "", {0}},
        {"no such device", std::nullopt, false, [] {}, 0x0123456789AC, "device with the given address was not found",
         {1}},
        {"a system without the lookup with a type", 1, false,
         [] { Faults().Set(FakeCall::ActivateDeviceStatics2, E_NOINTERFACE, 1); }, kDriveAddress,
         "device with the given address was not found", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AddressTypes().Clear();
        if (row.advertised) AddressTypes().Set(kDriveAddress, *row.advertised);
        row.arrange();
        if (row.scan_first) {
            EXPECT_FALSE(adapter->Scan([](bt::Adapter& a, const bt::ScanResult& r) {
                if (r.Address.Integer() == kDriveAddress) {
                    EXPECT_FALSE(a.StopScan());
                }
            }));
        }
        Result<bt::Device> device = adapter->Connect(bt::Address::FromInteger(row.address), {});
        if (row.error.empty()) {
            ASSERT_TRUE(device.ok()) << device.error().Message();
            EXPECT_TRUE(device->DiscoverServices({}).ok());
            EXPECT_FALSE(device->Disconnect());
        } else {
            EXPECT_EQ(device.error().Message(), row.error);
        }
        EXPECT_EQ(AddressTypes().Asked(), row.asked);
        Faults().Clear();
        ExpectAllReleased();
    }
}

TEST_F(Backend, HandlerOfAnOperationDoneBeforeItIsSetRunsOnAnotherThread) {
    Stack().AddPeripheral(DriveLikeDescription());
    // Initialized before the threads are counted, so that a thread started by this step belongs to
    // the baseline.
    ASSERT_FALSE(platform->Initialize());
    const int threads = ThreadCount();
    // Set without a count, the fault stays in force and also covers the connection made further
    // down.
    Faults().Set(FakeCall::CompleteFirst, E_FAIL);  // every operation is handed out done
    auto lookup = platform->FromBluetoothAddressAsync(kDriveAddress);
    ASSERT_TRUE(lookup.ok()) << lookup.error().Message();

    std::promise<std::thread::id> ran;
    std::atomic<bool> inside{true};
    std::atomic<bool> ran_inside{false};
    ASSERT_FALSE((*lookup)->SetCompleted([&](ble::AsyncStatus status) {
        // Stored before the promise is fulfilled, so the test reads the final value once the
        // future is ready.
        ran_inside = inside.load();
        EXPECT_EQ(status, ble::AsyncStatus::Completed);
        ran.set_value(std::this_thread::get_id());
    }));
    inside = false;
    std::future<std::thread::id> thread = ran.get_future();
    ASSERT_EQ(thread.wait_for(5s), std::future_status::ready);
    EXPECT_NE(thread.get(), std::this_thread::get_id());
    EXPECT_FALSE(ran_inside) << "the handler ran inside SetCompleted";
    Result<std::shared_ptr<ble::BluetoothLEDevice>> device = (*lookup)->GetResults();
    ASSERT_TRUE(device.ok()) << device.error().Message();
    EXPECT_NE(*device, nullptr);
    // Overwriting the device and the lookup lets go of what they hold, so that neither is still in
    // use when the platform is reset.
    device = std::shared_ptr<ble::BluetoothLEDevice>();
    lookup = Error::New("released");

    // A whole connection and discovery where every operation was already done.
    Result<bt::Device> connected = ConnectDrive();
    ASSERT_TRUE(connected.ok()) << connected.error().Message();
    EXPECT_TRUE(connected->DiscoverServices({}).ok());
    EXPECT_FALSE(connected->Disconnect());
    connected = Error::New("released");

    // The backend's thread for such handlers ends once it has nothing to run.
    adapter.reset();
    platform.reset();
    // The thread ends in its own time, so the count is polled until it is back at the baseline
    // instead of being compared once.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads; }))
        << threads << " threads before, " << ThreadCount() << " now";
}

TEST_F(Backend, CallersKeepTheirApartment) {
    Stack().AddPeripheral(DriveLikeDescription());
    const struct Row {
        const char* name;
        DWORD apartment;  // COINIT_* the thread is in before it calls, or ~0 for none
    } rows[] = {{"single-threaded", COINIT_APARTMENTTHREADED}, {"multithreaded", COINIT_MULTITHREADED}, {"none", ~0u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An apartment belongs to a thread, so each row needs a fresh one. A failed ASSERT leaves
        // only the lambda, and the join still takes place.
        std::thread([&] {
            if (row.apartment != ~0u) {
                ASSERT_EQ(CoInitializeEx(nullptr, row.apartment), S_OK);
            }
            Result<bt::Device> device = ConnectDrive();
            ASSERT_TRUE(device.ok()) << device.error().Message();
            EXPECT_TRUE(device->DiscoverServices({}).ok());
            EXPECT_FALSE(device->Disconnect());
            // S_OK shows that the thread had no apartment left over; in a leftover multithreaded
            // one, asking for a single-threaded apartment would fail with RPC_E_CHANGED_MODE.
            // S_FALSE shows that the thread was already initialized with the same model.
            if (row.apartment == ~0u) {
                // Not left in the MTA: the thread may still choose its apartment.
                EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            } else {
                // Still in the apartment it was in.
                EXPECT_EQ(CoInitializeEx(nullptr, row.apartment), S_FALSE);
                // S_FALSE counts as a successful initialization and needs its own CoUninitialize.
                // The call after the branch balances the row's first one, or the probe on the
                // thread that had none.
                CoUninitialize();
            }
            CoUninitialize();
        }).join();
        // Comes after the join, when the thread's own device handle has been destroyed.
        ExpectAllReleased();
    }
}

}  // namespace
}  // namespace tarvel::testing::winrt_fake
