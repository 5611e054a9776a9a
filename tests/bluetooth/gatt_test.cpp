// The GATT client over the simulated platform.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bluetooth/adapter.h"
#include "bluetooth/gatt.h"
#include "bluetooth/sim_peripherals.h"

namespace tarvel::bluetooth {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimCall;
using platform::sim::SimFault;
using testing::DriveLikeDescription;
using testing::kAnswers;
using testing::kDriveAddress;
using testing::kRequests;
namespace ble = platform::ble;

// A 16-bit UUID is short for a 128-bit one on the Bluetooth base, so 0xabf0 prints as
// 0000abf0-0000-1000-8000-00805f9b34fb, the text ServiceKeepLists expects.
const UUID kDriveServiceUUID = New16BitUUID(0xabf0);

// Values a notification callback received, in order.
class Received {
public:
    // The callback captures this object, so a Received must outlive every notification that can
    // still reach it. It runs on the platform's thread while the test thread reads, hence the lock
    // around both vectors.
    DeviceCharacteristic::Callback Callback() {
        return [this](std::vector<uint8_t> value) {
            std::lock_guard lock(mu_);
            values_.push_back(std::move(value));
            threads_.push_back(std::this_thread::get_id());
            cv_.notify_all();
        };
    }
    // Returns true once at least `count` values are in, and false after 5 seconds. It cannot show
    // that no further value follows; tests that need this also wait for the platform to be idle.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return values_.size() >= count; });
    }
    std::vector<std::vector<uint8_t>> Values() {
        std::lock_guard lock(mu_);
        return values_;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mu_);
        return threads_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::vector<uint8_t>> values_;
    std::vector<std::thread::id> threads_;
};

// Each test starts with a drive-like peripheral on a simulated platform of its own and a device
// already connected to it. Tests act through `device`, arm failures with platform->SetFault and
// check on `peripheral` what really arrived.
class GattTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The peripheral has to be on the platform before Connect looks for its address. If the
        // assertion below fails, gtest skips the test body but still runs TearDown.
        peripheral = platform->AddPeripheral(DriveLikeDescription());
        Result<Device> connected = adapter.Connect(Address::FromInteger(kDriveAddress), {});
        ASSERT_TRUE(connected.ok()) << connected.error().Message();
        device = *connected;
    }
    // The result is ignored because a test may have disconnected already, as
    // ServicesClosedAfterDisconnect does.
    void TearDown() override { IgnoreError(device.Disconnect(), "tear-down"); }

    // Runs a fresh discovery at each call. A function that returns a value cannot use ASSERT, so a
    // failure is recorded with EXPECT and an empty DeviceService is returned instead of reading
    // front() of an empty vector.
    DeviceService DriveService() {
        Result<std::vector<DeviceService>> services = device.DiscoverServices({kDriveServiceUUID});
        EXPECT_TRUE(services.ok() && services->size() == 1);
        return services.ok() && !services->empty() ? services->front() : DeviceService{};
    }

    // A characteristic handle with chosen property bits over the platform's object of `uuid`.
    DeviceCharacteristic WithProperties(const UUID& uuid, uint32_t properties) {
        Result<std::vector<DeviceCharacteristic>> found = DriveService().DiscoverCharacteristics({uuid});
        EXPECT_TRUE(found.ok() && found->size() == 1);
        DeviceCharacteristic c = found->front();
        // Changes only this copy. The platform's own characteristic keeps its properties, so a
        // test can see that the client goes by the handle's bits.
        c.properties = properties;
        return c;
    }

    // Members are built in this order and destroyed in reverse: the adapter needs the platform at
    // construction, and the device goes first at the end.
    std::shared_ptr<platform::sim::SimPlatform> platform = std::make_shared<platform::sim::SimPlatform>();
    Adapter adapter{platform};
    std::shared_ptr<platform::sim::Peripheral> peripheral;
    Device device;
};

TEST_F(GattTest, ServiceKeepLists) {
    Result<std::vector<DeviceService>> all = device.DiscoverServices({});
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[0].String(), "00001800-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*all)[1].String(), "0000abf0-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*all)[2].String(), "0000180f-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*all)[3].String(), "1234abcd-5555-6666-7777-888888888888");

    Result<std::vector<DeviceService>> kept = device.DiscoverServices({kDriveServiceUUID});
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(kept->front().UUID, kDriveServiceUUID);
    EXPECT_EQ(kept->front().MarshalBinary(), kDriveServiceUUID.MarshalBinary());

    // 0x1234 stands for 00001234-0000-1000-8000-00805f9b34fb. The fourth service above starts with
    // 1234abcd, which is a different UUID and must not match.
    Result<std::vector<DeviceService>> none = device.DiscoverServices({New16BitUUID(0x1234)});
    ASSERT_TRUE(none.ok()) << "no match is no error";
    EXPECT_TRUE(none->empty());
}

TEST_F(GattTest, CharacteristicKeepLists) {
    DeviceService service = DriveService();
    Result<std::vector<DeviceCharacteristic>> all = service.DiscoverCharacteristics({});
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].String(), "0000abf1-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*all)[0].properties, ble::kPropertyNotify);
    EXPECT_EQ((*all)[1].String(), "0000abf2-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ((*all)[1].properties, ble::kPropertyWriteWithoutResponse | ble::kPropertyWrite);
    EXPECT_EQ((*all)[1].service.UUID, kDriveServiceUUID);

    Result<std::vector<DeviceCharacteristic>> kept = service.DiscoverCharacteristics({New16BitUUID(0xabf2)});
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(kept->front().UUID, New16BitUUID(0xabf2));
}

// Each row makes one platform step fail. A result code gives a text naming the step and the code,
// a bad async status gives its number, and an error from a call passes through as it is. A failure
// on a single UUID or property read fails the whole discovery.
TEST_F(GattTest, DiscoveryFailures) {
    const Error refused = Error::New("refused");
    const struct Row {
        SimCall call;
        SimFault fault;
        bool services;  // else characteristics
        std::string expected;
    } rows[] = {
        {SimCall::GetGattServices, SimFault{{}, {}, 1, false, 1}, true,
         "could not retrieve device services, operation failed with code 1"},
        {SimCall::GetGattServices, SimFault{{}, {}, 3, false, 1}, true,
         "could not retrieve device services, operation failed with code 3"},
        {SimCall::GetGattServices, SimFault{{}, ble::AsyncStatus::Canceled, {}, false, 1}, true,
         "async operation failed with status 2"},
        {SimCall::GetGattServices, SimFault{refused, {}, {}, false, 1}, true, "refused"},
        {SimCall::ServiceUuid, SimFault{refused, {}, {}, false, 1}, true, "refused"},
        {SimCall::GetCharacteristics, SimFault{{}, {}, 2, false, 1}, false,
         "could not retrieve characteristics, operation failed with code 2"},
        {SimCall::GetCharacteristics, SimFault{{}, ble::AsyncStatus::Error, {}, false, 1}, false,
         "async operation failed with status 3"},
        {SimCall::CharacteristicUuid, SimFault{refused, {}, {}, false, 1}, false, "refused"},
        {SimCall::CharacteristicProperties, SimFault{refused, {}, {}, false, 1}, false, "refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // Found before the fault is armed, because DriveService() itself discovers services and
        // would meet the fault meant for the call under test.
        DeviceService service = DriveService();
        platform->SetFault(row.call, row.fault);
        if (row.services) {
            EXPECT_EQ(device.DiscoverServices({}).error().Message(), row.expected);
        } else {
            EXPECT_EQ(service.DiscoverCharacteristics({}).error().Message(), row.expected);
        }
        platform->ClearFaults();
        EXPECT_TRUE(device.DiscoverServices({}).ok()) << "the device stays usable";
    }
}

// Each refusal comes from the handle's property bits or the mode argument alone. The empty write
// list and unchanged descriptor at the end show that no request went out.
TEST_F(GattTest, PropertyChecksComeBeforeAnyPlatformCall) {
    const uint32_t kWriteNotify = ble::kPropertyWrite | ble::kPropertyNotify;
    // The platform's 0xabf2 does allow writing without response; the bit is left out of the
    // handle, so the refusal must come from the handle.
    DeviceCharacteristic c = WithProperties(New16BitUUID(0xabf2), kWriteNotify);
    EXPECT_EQ(c.WriteWithoutResponse(std::vector<uint8_t>{1, 2}).error().Message(),
              "bluetooth: write without response not supported");
    c.properties = ble::kPropertyWriteWithoutResponse;
    EXPECT_EQ(c.Write(std::vector<uint8_t>{1, 2}).error().Message(), "bluetooth: write not supported");
    std::vector<uint8_t> buffer(4);
    EXPECT_EQ(c.Read(buffer).error().Message(), "bluetooth: read not supported");

    Received received;
    const struct Row {
        uint32_t properties;
        int mode;  // -1: EnableNotifications
        const char* expected;
    } rows[] = {
        {ble::kPropertyWrite | ble::kPropertyRead, -1, "bluetooth: notify or indicate not supported"},
        {ble::kPropertyNotify, kNotificationModeIndicate, "bluetooth: indicate not supported"},
        {ble::kPropertyIndicate, kNotificationModeNotify, "bluetooth: notify not supported"},
        {ble::kPropertyNotify | ble::kPropertyIndicate, 0, "bluetooth: invalid notification mode"},
        {ble::kPropertyNotify | ble::kPropertyIndicate, 48, "bluetooth: invalid notification mode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        c.properties = row.properties;
        // A mode of -1 selects the call without a mode. Modes 0 and 48 are refused although their
        // rows set both property bits, so the mode itself is what fails there.
        Error err = row.mode < 0 ? c.EnableNotifications(received.Callback())
                                 : c.EnableNotificationsWithMode(static_cast<uint32_t>(row.mode), received.Callback());
        EXPECT_EQ(err.Message(), row.expected);
    }
    ASSERT_TRUE(platform->WaitIdle(2s));
    EXPECT_TRUE(peripheral->Writes().empty()) << "nothing reached the peripheral";
    EXPECT_EQ(peripheral->Cccd(platform::ble::Guid16(0xabf2)), ble::DescriptorValue::None);
}

TEST_F(GattTest, WritesWithAndWithoutResponse) {
    DeviceCharacteristic c =
        WithProperties(New16BitUUID(0xabf2), ble::kPropertyWrite | ble::kPropertyWriteWithoutResponse);
    const std::vector<uint8_t> frame = {1, 2, 3, 4, 5};
    Result<size_t> n = c.WriteWithoutResponse(frame);
    ASSERT_TRUE(n.ok()) << n.error().Message();
    EXPECT_EQ(*n, 5u);
    n = c.Write(std::vector<uint8_t>{9});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 1u);
    std::vector<platform::sim::WriteRecord> writes = peripheral->Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, frame);
    EXPECT_EQ(writes[0].option, ble::WriteOption::WriteWithoutResponse);
    EXPECT_EQ(writes[1].option, ble::WriteOption::WriteWithResponse);

    // A failure code turns into a fixed text without the number, unlike in discovery. A bad status
    // and a call's own error come through as they do there.
    platform->SetFault(SimCall::WriteValue, SimFault{{}, {}, 1, false, 1});
    EXPECT_EQ(c.WriteWithoutResponse(frame).error().Message(), "bluetooth: write failed");
    platform->SetFault(SimCall::WriteValue, SimFault{{}, ble::AsyncStatus::Canceled, {}, false, 1});
    EXPECT_EQ(c.Write(frame).error().Message(), "async operation failed with status 2");
    const Error refused = Error::New("refused");
    platform->SetFault(SimCall::WriteValue, SimFault{refused, {}, {}, false, 1});
    EXPECT_EQ(c.Write(frame).error(), refused);
}

// Read fills only the caller's buffer but reports the value's whole length, so a result larger
// than the buffer tells the caller that bytes were cut off.
TEST_F(GattTest, ReadCopiesWhatFitsAndReturnsFullLength) {
    const std::vector<uint8_t> value = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    peripheral->SetValue(platform::ble::Guid16(0x2a00), value);
    Result<std::vector<DeviceService>> services = device.DiscoverServices({New16BitUUID(0x1800)});
    ASSERT_TRUE(services.ok() && services->size() == 1);
    Result<std::vector<DeviceCharacteristic>> found = services->front().DiscoverCharacteristics({});
    ASSERT_TRUE(found.ok() && found->size() == 1);
    const DeviceCharacteristic& name = found->front();

    // Four bytes of room for a ten-byte value: bytes 0 to 3 are copied and 10 is returned.
    std::vector<uint8_t> small(4, 0xEE);
    Result<size_t> n = name.Read(small);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 10u);
    EXPECT_EQ(small, (std::vector<uint8_t>{0, 1, 2, 3}));

    std::vector<uint8_t> large(16, 0xEE);
    n = name.Read(large);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 10u);
    EXPECT_EQ(std::vector<uint8_t>(large.begin(), large.begin() + 10), value);
    // Bytes 0 to 9 were written; index 10 still holds the 0xEE filler, so Read does not clear the
    // rest of a larger buffer.
    EXPECT_EQ(large[10], 0xEE);

    platform->SetFault(SimCall::ReadValue, SimFault{{}, ble::AsyncStatus::Error, {}, false, 1});
    EXPECT_EQ(name.Read(large).error().Message(), "async operation failed with status 3");
}

// With both bits set, EnableNotifications writes Notify; Indicate is written when it is the sole
// choice. The expected value changes from row to row, so a descriptor left over from the row
// before cannot pass.
TEST_F(GattTest, NotifyPreferredOverIndicate) {
    const struct Row {
        uint32_t properties;
        ble::DescriptorValue written;
    } rows[] = {
        {ble::kPropertyNotify | ble::kPropertyIndicate, ble::DescriptorValue::Notify},
        {ble::kPropertyIndicate, ble::DescriptorValue::Indicate},
        {ble::kPropertyNotify, ble::DescriptorValue::Notify},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.properties);
        DeviceCharacteristic c = WithProperties(New16BitUUID(0xabf1), row.properties);
        Received received;
        // An Error converts to true when it holds a failure, so ASSERT_FALSE means success. No
        // value is notified in this test; the callback is only needed for the call.
        ASSERT_FALSE(c.EnableNotifications(received.Callback()));
        EXPECT_EQ(peripheral->Cccd(kAnswers), row.written);
    }
}

TEST_F(GattTest, NotifiedValuesReachCallbackInOrderOnPlatformThread) {
    DeviceCharacteristic answers = WithProperties(New16BitUUID(0xabf1), ble::kPropertyNotify);
    Received received;
    ASSERT_FALSE(answers.EnableNotifications(received.Callback()));
    peripheral->Notify(kAnswers, {1, 2, 3, 4, 5, 6});
    peripheral->Notify(kAnswers, {7, 8, 9, 10});
    // One value whose read fails is dropped without a report.
    ASSERT_TRUE(received.WaitFor(2));
    // Armed only after the first two values are in, so the failed read can hit no value but
    // {0xAA}. {0xBB} then shows that one failed read does not end the subscription.
    platform->SetFault(SimCall::ValueChangedValue, SimFault{Error::New("unreadable"), {}, {}, false, 1});
    peripheral->Notify(kAnswers, {0xAA});
    peripheral->Notify(kAnswers, {0xBB});
    ASSERT_TRUE(received.WaitFor(3));
    ASSERT_TRUE(platform->WaitIdle(2s));
    EXPECT_EQ(received.Values(), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}, {0xBB}}));
    for (std::thread::id id : received.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

// Three attempts fail in a row: once when the handler is added and twice at the descriptor write.
// Each armed fault is spent by its attempt, so the fourth call succeeds without ClearFaults.
TEST_F(GattTest, EnableNotificationFailures) {
    DeviceCharacteristic answers = WithProperties(New16BitUUID(0xabf1), ble::kPropertyNotify);
    Received received;
    const Error refused = Error::New("refused");
    platform->SetFault(SimCall::AddValueChanged, SimFault{refused, {}, {}, false, 1});
    EXPECT_EQ(answers.EnableNotifications(received.Callback()), refused);
    platform->SetFault(SimCall::WriteCccd, SimFault{{}, {}, 3, false, 1});
    EXPECT_EQ(answers.EnableNotifications(received.Callback()).Message(), "bluetooth: enable notifications failed");
    platform->SetFault(SimCall::WriteCccd, SimFault{{}, ble::AsyncStatus::Canceled, {}, false, 1});
    EXPECT_EQ(answers.EnableNotifications(received.Callback()).Message(), "async operation failed with status 2");
    EXPECT_FALSE(answers.EnableNotifications(received.Callback())) << "the caller may try again";
    // Failed attempts left no handler behind: one value, one call.
    peripheral->Notify(kAnswers, {0x42});
    // WaitFor accepts one or more calls, so the idle wait and the exact comparison are what would
    // expose {0x42} delivered twice by a leftover handler.
    ASSERT_TRUE(received.WaitFor(1));
    ASSERT_TRUE(platform->WaitIdle(2s));
    EXPECT_EQ(received.Values(), (std::vector<std::vector<uint8_t>>{{0x42}}));
}

// Service objects handed to the caller stay open until Disconnect, which closes them even while
// handles to them still exist.
TEST_F(GattTest, ServicesClosedAfterDisconnect) {
    Result<std::vector<DeviceService>> all = device.DiscoverServices({});
    ASSERT_TRUE(all.ok());
    Result<std::vector<DeviceService>> kept = device.DiscoverServices({kDriveServiceUUID});
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(platform->WaitIdle(2s));
    // Four from the full discovery plus one kept by the second make 5; the three that the second
    // skipped do not count.
    EXPECT_EQ(peripheral->ServicesOpen(), 5) << "services skipped by the keep-list are released at once";
    EXPECT_EQ(peripheral->ServicesClosed(), 0);

    ASSERT_FALSE(device.Disconnect());
    EXPECT_EQ(peripheral->ServicesClosed(), 5);
    EXPECT_EQ(peripheral->ServicesOpen(), 0);
    EXPECT_TRUE(all->front().DiscoverCharacteristics({}).error()) << "a closed service is not used again";
}

}  // namespace
}  // namespace tarvel::bluetooth
