// The Bluetooth LE link end to end through the Windows Runtime backend: the
// link client given a BluetoothParam, the link driver over the shared
// adapter, the backend the product carries, the fake runtime classes, the
// simulated stack and the simulated drive as its peripheral.
#include <gtest/gtest.h>

#include "ble/peripheral.h"
#include "can/log_capture.h"
#include "drive.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "driver/errors.h"
#include "objects.h"
#include "support/link_round_trips.h"
#include "winrt/fixture.h"

namespace tarvel::testing::winrt_fake {
namespace {

using namespace std::chrono_literals;
namespace ble = platform::ble;
namespace objects = sim::objects;
using sim::ble::DrivePeripheral;
using sim::ble::PeripheralOptions;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;

// The simulated peripheral is started without being given this address; only the client's
// parameter names it.
constexpr char kAddress[] = "01:23:45:67:89:AB";

// The deadline is counted from the call, so a request that calls this gets its own five seconds
// instead of sharing one limit with the rest of the test.
link::util::Deadline Soon() { return link::util::Deadline::After(5s); }
link::types::DataType Type(const char* name) { return link::types::DataType(name); }

// The whole connection is set up inside this call: activation, discovery, PDU size and
// notifications. A failure in any of these comes back as the error of the result, with no client
// to close.
Result<std::unique_ptr<link::Client>> OpenClient() {
    return link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{kAddress}});
}

// The peripheral is built over the drive, so the drive is declared first: members are destroyed in
// reverse order, and the peripheral goes before what it refers to.
class WinRtLink : public WithFakes {
public:
    // The peripheral goes first and the base class last, because the base class waits for the
    // stack to settle and then counts the fake objects still alive. A client local to a test body
    // is already destroyed by then, so whatever it failed to release shows up in that count.
    void TearDown() override {
        peripheral.reset();
        drive.ClearFaults();
        WithFakes::TearDown();
    }
    // A second call builds the new peripheral before the old one is destroyed, so a test that
    // starts more than once resets the pointer in between.
    void Start(PeripheralOptions options = {}) {
        peripheral = std::make_unique<DrivePeripheral>(drive, Stack(), options);
    }
    // Write boundaries are kept: a frame sent as 9 bytes and then 1 byte gives two entries, not
    // one of 10.
    std::vector<size_t> WriteSizes() {
        std::vector<size_t> sizes;
        for (const auto& w : peripheral->Peripheral().Writes()) sizes.push_back(w.bytes.size());
        return sizes;
    }

    sim::Drive drive{1};
    std::unique_ptr<DrivePeripheral> peripheral;
    LogCapture logs;
};

// The sizes of one frame's writes, in order; in the cases below they add up to 10 bytes. With a
// PDU of 14 the first write carries 9 bytes and leaves 1, with 12 it carries 7 and leaves 3, and
// with 23 the frame goes out whole.
struct PduCase {
    uint16_t pdu;
    std::vector<size_t> writes_per_frame;
};

// The fixture already derives from the test class, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class WinRtTransfers : public WinRtLink, public ::testing::WithParamInterface<PduCase> {};

TEST_P(WinRtTransfers, IntegersAndTexts) {
    PeripheralOptions options;
    options.max_pdu_size = GetParam().pdu;
    Start(options);
    {
        // The inner block destroys the client before the checks that follow it, so they see the
        // state after both Close and destruction.
        Result<std::unique_ptr<link::Client>> client = OpenClient();
        ASSERT_TRUE(client.ok()) << client.error().Message();
        link::Client& c = **client;
        // The log must report the PDU size as the peripheral set it, with nothing subtracted. If
        // the record is missing, at() throws and the test fails here.
        EXPECT_EQ(AttrOf(logs.WithMessage("get mtu :").at(0), "mtu"), std::to_string(GetParam().pdu));
        // A fatal failure inside the helper only returns from the helper; this wrapper ends the
        // test as well.
        ASSERT_NO_FATAL_FAILURE(tarvel::testing::ExpectRoundTrips(c, &drive));
        const std::vector<size_t> sizes = WriteSizes();
        const std::vector<size_t>& pattern = GetParam().writes_per_frame;
        // The pattern must repeat a whole number of times. For {9, 1} the sizes run 9, 1, 9, 1, so
        // entry 3 is compared with pattern[3 % 2], which is 1.
        ASSERT_EQ(sizes.size() % pattern.size(), 0u);
        for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], pattern[i % pattern.size()]) << i;
        EXPECT_FALSE(c.Close());
    }
    // Exactly one record: destroying a client that was already closed must not close the device
    // again.
    EXPECT_EQ(logs.Count("close bluetooth device"), 1u);
    ASSERT_TRUE(Stack().WaitIdle(5s));
    EXPECT_FALSE(peripheral->Peripheral().Connected());
}

// The generated names, such as pdu23, must be unique and made of characters that the test
// framework accepts in a name.
INSTANTIATE_TEST_SUITE_P(Pdu, WinRtTransfers,
                         ::testing::Values(PduCase{23, {10}}, PduCase{14, {9, 1}}, PduCase{12, {7, 3}}),
                         [](const auto& info) { return "pdu" + std::to_string(info.param.pdu); });

// The rows follow the order of connecting, each failing one step. The first two fail the same
// activation with different codes: an unregistered class is reported as Bluetooth LE being
// unavailable, while any other code is given with the class name.
TEST_F(WinRtLink, CreationFailuresLogAndLeaveNothingConnected) {
    const struct Row {
        const char* name;
        FakeCall call;
        HRESULT hr;
        const char* log_message;
        std::string error;
    } rows[] = {
        {"no Bluetooth LE stack", FakeCall::ActivateDeviceStatics, REGDB_E_CLASSNOTREG, "connect failed",
         "Bluetooth LE is not available on this system"},
        {"device statics refused", FakeCall::ActivateDeviceStatics, E_ACCESSDENIED, "connect failed",
         "bluetooth: activating Windows.Devices.Bluetooth.BluetoothLEDevice failed (0x80070005)"},
        {"session statics missing", FakeCall::ActivateSessionStatics, E_NOINTERFACE, "connect failed",
         "bluetooth: activating Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession failed (0x80004002)"},
        {"contract 4 missing", FakeCall::QueryDevice3, E_NOINTERFACE, "discover services failed",
         "bluetooth: BluetoothLEDevice as IBluetoothLEDevice3 failed (0x80004002)"},
        {"services", FakeCall::GetGattServices, static_cast<HRESULT>(0x80070490), "discover services failed",
         "bluetooth: BluetoothLEDevice.GetGattServicesWithCacheModeAsync failed (0x80070490)"},
        {"service list", FakeCall::Services, E_FAIL, "discover services failed",
         "bluetooth: GattDeviceServicesResult.Services failed (0x80004005)"},
        {"characteristics", FakeCall::GetCharacteristics, E_ACCESSDENIED, "discover characteristics failed",
         "bluetooth: GattDeviceService.GetCharacteristicsWithCacheModeAsync failed (0x80070005)"},
        {"characteristic uuid", FakeCall::CharacteristicUuid, E_FAIL, "discover characteristics failed",
         "bluetooth: GattCharacteristic.Uuid failed (0x80004005)"},
        {"pdu size", FakeCall::MaxPduSize, static_cast<HRESULT>(0x8000000E), "get mtu failed",
         "bluetooth: GattSession.MaxPduSize failed (0x8000000E)"},
        {"value changed", FakeCall::AddValueChanged, E_FAIL, "enable notifications failed",
         "bluetooth: GattCharacteristic.ValueChanged failed (0x80004005)"},
        {"descriptor", FakeCall::WriteCccd, E_ACCESSDENIED, "enable notifications failed",
         "bluetooth: GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync failed (0x80070005)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        // The fault is set for one call only and after the peripheral has started.
        Faults().Set(row.call, row.hr, 1);
        // A capture per row, so that the count of one log line below is not raised by earlier
        // rows.
        LogCapture mine;
        Result<std::unique_ptr<link::Client>> client = OpenClient();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), row.error);
        std::vector<log::Record> lines = mine.WithMessage(row.log_message);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(AttrOf(lines[0], "err"), row.error);
        ASSERT_TRUE(Stack().WaitIdle(5s));
        EXPECT_FALSE(peripheral->Peripheral().Connected());
        // The peripheral and the faults are cleared before the release check, which runs for each
        // row so that a leaked object is reported under the row that caused it.
        peripheral.reset();
        Faults().Clear();
        ExpectAllReleased();
    }
}

// One client serves all the rows: a failed write must be returned to its caller without ending the
// connection.
TEST_F(WinRtLink, FailedWritesKeepTheLinkUsable) {
    const struct Row {
        const char* name;
        FakeCall call;
        HRESULT hr;
        std::string error;
    } rows[] = {
        {"writer class", FakeCall::ActivateDataWriter, E_OUTOFMEMORY,
         "bluetooth: activating Windows.Storage.Streams.DataWriter failed (0x8007000E)"},
        {"writer bytes", FakeCall::WriteBytes, E_FAIL, "bluetooth: DataWriter.WriteBytes failed (0x80004005)"},
        {"write call", FakeCall::WriteValue, static_cast<HRESULT>(0x80650003),
         "bluetooth: GattCharacteristic.WriteValueWithOptionAsync failed (0x80650003)"},
    };
    Start();
    Result<std::unique_ptr<link::Client>> client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Faults().Set(row.call, row.hr, 1);
        EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(), row.error);
        // The fault was used up by the read above, so this one goes through the same connection
        // without clearing anything.
        Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
        EXPECT_TRUE(read.ok()) << read.error().Message();
    }
    EXPECT_FALSE((*client)->Close());
}

// The request itself is written; only the value of its answer cannot be read. The caller therefore
// sees a missing acknowledge, not the E_FAIL of the buffer, and the next answer still arrives.
TEST_F(WinRtLink, NotificationsThatCannotBeReadAreDropped) {
    Start();
    Result<std::unique_ptr<link::Client>> client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    Faults().Set(FakeCall::FromBuffer, E_FAIL, 1);  // the answer's value cannot be read
    EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
              "no acknowledge from device");
    EXPECT_TRUE((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).ok());
    EXPECT_FALSE((*client)->Close());
}

TEST_F(WinRtLink, CloseWithFailingDisconnect) {
    Start();
    Result<std::unique_ptr<link::Client>> client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    Faults().Set(FakeCall::SessionClose, static_cast<HRESULT>(0x80000013), 1);
    // Started after the connection is open, so it holds only what closing logs.
    LogCapture mine;
    const Error closed = (*client)->Close();
    EXPECT_EQ(closed.Message(), "bluetooth: GattSession.Close failed (0x80000013)");
    ASSERT_EQ(mine.Count("bluetooth disconnect failed"), 1u);
    EXPECT_EQ(AttrOf(mine.WithMessage("bluetooth disconnect failed")[0], "err"), closed.Message());
    // This resets the pointer inside the result and so destroys the client while the test goes on.
    // Close has failed, so the connection can end only through the release of the objects.
    client->reset();
    ASSERT_TRUE(Stack().WaitIdle(5s));
    EXPECT_FALSE(peripheral->Peripheral().Connected()) << "the released objects end the connection";
}

}  // namespace
}  // namespace tarvel::testing::winrt_fake
