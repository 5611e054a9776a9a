// The Bluetooth LE link end to end: the link client given a BluetoothParam,
// the link driver over the shared adapter, the simulated stack of this
// variant and the simulated drive as its peripheral. What every link kind
// does through the C API is in links/every_link_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ble/peripheral.h"
#include "bluetooth/adapter.h"
#include "bluetooth/sim_peripherals.h"
#include "can/log_capture.h"
#include "drive.h"
#include "driver/bluetooth/driver.h"
#include "driver/bluetooth/receive_queue.h"
#include "link/client.h"
#include "driver/errors.h"
#include "link/open_driver.h"
#include "objects.h"
#include "options.h"
#include "support/link_round_trips.h"

namespace tarvel::driver::bluetooth {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimCall;
using platform::sim::SimFault;
using sim::ble::DrivePeripheral;
using sim::ble::PeripheralOptions;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;
namespace ble = platform::ble;
namespace objects = sim::objects;

constexpr char kAddress[] = "01:23:45:67:89:AB";

// Gives each call a fresh deadline; 5 seconds leave room for one full two-second receive wait
// within an exchange.
link::util::Deadline Soon() { return link::util::Deadline::After(5s); }
link::types::DataType Type(const char* name) { return link::types::DataType(name); }

// One simulated stack serves the whole process, so a fault left armed here would reach the next
// test unless TearDown cleared it.
platform::sim::SimPlatform& Stack() { return platform::sim::ProcessPlatform(); }

Result<std::unique_ptr<link::Client>> OpenClient(const std::string& address = kAddress) {
    return link::newClientFromParam(link::Param{BluetoothParam{address}});
}

// The path under test runs from a link client through the driver and the simulated stack to
// `peripheral`, which answers from `drive`. Tests set values on `drive` directly, arm stack faults
// through Stack() and read the log lines in `logs`.
class BleLink : public ::testing::Test {
public:  // the rows of the failure table arrange the fixture
    void TearDown() override {
        Stack().ClearFaults();
        peripheral.reset();
        drive.ClearFaults();
    }

    void Start(PeripheralOptions options = {}) {
        // The new peripheral is built before the assignment destroys an old one. Code that starts
        // again within a test therefore resets `peripheral` first, so that two never exist at
        // once.
        peripheral = std::make_unique<DrivePeripheral>(drive, Stack(), options);
    }

    // Sizes of the writes the drive's request characteristic got.
    std::vector<size_t> WriteSizes() {
        std::vector<size_t> sizes;
        for (const auto& w : peripheral->Peripheral().Writes()) sizes.push_back(w.bytes.size());
        return sizes;
    }

    void ExpectNothingConnected() {
        // A disconnect still in progress would otherwise read as connected.
        ASSERT_TRUE(Stack().WaitIdle(5s));
        EXPECT_FALSE(peripheral->Peripheral().Connected());
    }

    sim::Drive drive{1};
    std::unique_ptr<DrivePeripheral> peripheral;
    // A peripheral registered in the drive's place, for rows that change its GATT layout.
    std::shared_ptr<platform::sim::Peripheral> peripheral_override;
    // Collects from construction on. Tests that count the lines of one step create a LogCapture of
    // their own just before it.
    LogCapture logs;
};

// The PDU size the stack reports and the write sizes a ten-byte frame then gives. A write holds
// the PDU size minus 5 bytes: 15 leaves 10, so the frame goes whole; 14 leaves 9, giving 9 and 1;
// 12 leaves 7, giving 7 and 3.
struct PduCase {
    uint16_t pdu;
    std::vector<size_t> writes_per_frame;
};

class BleTransfers : public BleLink, public ::testing::WithParamInterface<PduCase> {};

TEST_P(BleTransfers, IntegersAndTexts) {
    PeripheralOptions options;
    options.max_pdu_size = GetParam().pdu;
    Start(options);
    Result<std::unique_ptr<link::Client>> client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    link::Client& c = **client;
    EXPECT_EQ(AttrOf(logs.WithMessage("get mtu :").at(0), "mtu"), std::to_string(GetParam().pdu));

    ASSERT_NO_FATAL_FAILURE(tarvel::testing::ExpectRoundTrips(c, &drive));
    Result<std::string> name = c.ReadText(Soon(), 1, objects::kDeviceName);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name, *drive.ReadText(objects::kDeviceName));

    // Every frame went out in the pieces the PDU allows.
    const std::vector<size_t> sizes = WriteSizes();
    const std::vector<size_t>& pattern = GetParam().writes_per_frame;
    // The number of writes must be a whole multiple of the pattern, so no frame is left half sent.
    // The pattern then repeats, as in 7, 3, 7, 3 for a PDU of 12.
    ASSERT_EQ(sizes.size() % pattern.size(), 0u);
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], pattern[i % pattern.size()]) << i;
    for (const auto& w : peripheral->Peripheral().Writes()) {
        EXPECT_EQ(w.option, ble::WriteOption::WriteWithoutResponse);
    }
    EXPECT_FALSE(c.Close());
    EXPECT_EQ(logs.Count("close bluetooth device"), 1u);
    ExpectNothingConnected();
}

// 15 and 14 lie on either side of the point where a ten-byte frame stops fitting in one write. The
// last argument names the tests pdu23, pdu15 and so on.
INSTANTIATE_TEST_SUITE_P(Pdu, BleTransfers,
                         ::testing::Values(PduCase{23, {10}}, PduCase{15, {10}}, PduCase{14, {9, 1}},
                                           PduCase{12, {7, 3}}),
                         [](const auto& info) { return "pdu" + std::to_string(info.param.pdu); });

// A ten-byte answer arrives as notifications of 4 and 6 bytes, 20 ms apart, and the driver
// delivers one value per receive. The client has to go on receiving until the frame is complete.
TEST_F(BleLink, AnswersNotifiedInPiecesAreJoined) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok());
    sim::Faults faults;
    faults.split = {4, 6};
    faults.split_pause = 20ms;
    drive.SetFaults(faults);
    // Set on the drive itself, not over the link. All four bytes differ, so pieces joined in the
    // wrong order would change the number.
    ASSERT_TRUE(drive.WriteInt(objects::kTestU32, 0x01020304));
    Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU32, Type("Unsigned32"));
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(*read, 0x01020304);
    ASSERT_FALSE((*client)->WriteText(Soon(), 1, objects::kTestText, "pieces of text"));
    EXPECT_EQ(*(*client)->ReadText(Soon(), 1, objects::kTestText), "pieces of text");
    IgnoreError((*client)->Close(), "tear-down");
}

// The address is checked before the device lookup; lower-case hex, an empty text, five octets and
// dashes all fail alike.
TEST_F(BleLink, LowerCaseAddressFailsWithoutTouchingTheRadio) {
    Start();
    // A trap: the first device lookup fails; it must still be armed afterwards.
    const Error trap = Error::New("device lookup was made");
    Stack().SetFault(SimCall::FromBluetoothAddress, SimFault{trap, {}, {}, false, 1});
    for (const char* address : {"01:23:45:67:89:ab", "", "01:23:45:67:89", "01-23-45-67-89-AB"}) {
        SCOPED_TRACE(address);
        LogCapture mine;
        auto client = OpenClient(address);
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), "bluetooth: failed to parse MAC address");
        // The failure is logged twice for one attempt, and the total of 2 shows that nothing else
        // was logged, such as a failed connect.
        ASSERT_EQ(mine.Count("parse mac failed"), 2u);
        EXPECT_EQ(AttrOf(mine.WithMessage("parse mac failed")[1], "err"), "bluetooth: failed to parse MAC address");
        EXPECT_EQ(mine.Total(), 2u);
    }
    // The same fault now fires for a well-formed address, which proves that none of the calls
    // above had reached the device lookup.
    EXPECT_EQ(OpenClient().error(), trap);
}

// Rows follow the order of opening: connect, services, characteristics, PDU size, notifications.
// Whatever step fails, the caller gets its error, exactly one error-level line names the step, and
// no connection is left behind.
TEST_F(BleLink, CreationFailuresLogAndLeaveNothingConnected) {
    const Error refused = Error::New("refused");
    const struct Row {
        const char* name;
        std::function<void(BleLink&)> arrange;
        const char* log_message;
        std::string err_attr;
        std::string error;
    } rows[] = {
        {"connect",
         [](BleLink&) {
             Stack().SetFault(SimCall::GattSessionFromDeviceId, SimFault{{}, ble::AsyncStatus::Canceled, {}, false, 1});
         },
         "connect failed", "error getting gatt session: async operation failed with status 2",
         "error getting gatt session: async operation failed with status 2"},
        {"services status",
         [](BleLink&) {
             Stack().SetFault(SimCall::GetGattServices, SimFault{{}, {}, 1, false, 1});
         },
         "discover services failed", "could not retrieve device services, operation failed with code 1",
         "could not retrieve device services, operation failed with code 1"},
        {"no services",
         [](BleLink& t) {
             platform::sim::PeripheralDescription desc = sim::ble::DrivePeripheralDescription({});
             desc.services.pop_back();  // the drive's service
             t.peripheral_override = Stack().AddPeripheral(desc);
         },
         "discover services failed", "no services", "no services"},
        {"characteristics",
         [](BleLink&) {
             Stack().SetFault(SimCall::GetCharacteristics, SimFault{{}, ble::AsyncStatus::Error, {}, false, 1});
         },
         "discover characteristics failed", "async operation failed with status 3",
         "async operation failed with status 3"},
        {"no characteristics",
         [](BleLink& t) {
             platform::sim::PeripheralDescription desc = sim::ble::DrivePeripheralDescription({});
             desc.services.back().characteristics.clear();
             t.peripheral_override = Stack().AddPeripheral(desc);
         },
         "discover characteristics failed", "no characteristics", "no characteristics"},
        {"no notify characteristic",
         [](BleLink& t) {
             PeripheralOptions o;
             // Only the request characteristic remains; the link needs one to write to and one
             // that notifies.
             o.with_answer_characteristic = false;
             t.peripheral.reset();
             t.peripheral = std::make_unique<DrivePeripheral>(t.drive, Stack(), o);
         },
         "discover characteristics failed", "no w or n", "no w or n"},
        {"pdu unreadable",
         [refused](BleLink&) {
             Stack().SetFault(SimCall::MaxPduSize, SimFault{refused, {}, {}, false, 1});
         },
         "get mtu failed", "refused", "refused"},
        {"pdu 11", [](BleLink& t) { t.peripheral->Peripheral().SetMaxPduSize(11); }, "mtu too small", "",
         "mtu too small"},
        {"notifications",
         [](BleLink&) {
             Stack().SetFault(SimCall::WriteCccd, SimFault{{}, {}, 3, false, 1});
         },
         "enable notifications failed", "bluetooth: enable notifications failed",
         "bluetooth: enable notifications failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        row.arrange(*this);
        LogCapture mine;
        auto client = OpenClient();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), row.error);
        std::vector<log::Record> lines = mine.WithMessage(row.log_message);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, log::Level::Error);
        // A PDU of 11 leaves 6 bytes a write, one less than the PDU of 12 that other tests open
        // with success. This log line carries the size instead of an err attribute.
        if (std::string(row.log_message) == "mtu too small") {
            EXPECT_EQ(AttrOf(lines[0], "mtu"), "11");
            EXPECT_EQ(AttrOf(mine.WithMessage("get mtu :").at(0), "mtu"), "11");
        } else {
            EXPECT_EQ(AttrOf(lines[0], "err"), row.err_attr);
        }
        if (std::string(row.log_message) != "connect failed") {
            EXPECT_EQ(mine.Count("connect failed"), 0u);
        }
        ASSERT_TRUE(Stack().WaitIdle(5s));
        EXPECT_FALSE(peripheral->Peripheral().Connected());
        // Rows that register another layout connect to the override, so it has to be checked too.
        if (peripheral_override) {
            EXPECT_FALSE(peripheral_override->Connected());
        }
        // The stack and the fixture carry over from row to row, so each row's set-up has to be
        // undone before the next Start().
        Stack().ClearFaults();
        peripheral_override.reset();
        peripheral.reset();
    }
}

TEST_F(BleLink, WriteWithoutResponsePropertyIsNotCheckedAtCreation) {
    PeripheralOptions options;
    // Write is offered but write without response is not. Opening does not look at this, so the
    // lack shows at the first exchange, and again at the second.
    options.request_properties = ble::kPropertyWrite;
    Start(options);
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
                  "bluetooth: write without response not supported");
    }
    IgnoreError((*client)->Close(), "tear-down");
}

// A failed write returns the same error either way. Only a frame sent in pieces adds a log line,
// which holds the piece that failed.
TEST_F(BleLink, FailedWritesLogOnlyWhenSplit) {
    for (uint16_t pdu : {23, 12}) {
        SCOPED_TRACE(pdu);
        PeripheralOptions options;
        options.max_pdu_size = pdu;
        Start(options);
        auto client = OpenClient();
        ASSERT_TRUE(client.ok());
        LogCapture mine;
        Stack().SetFault(SimCall::WriteValue, SimFault{{}, {}, 1, false, 1});
        EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
                  "bluetooth: write failed");
        std::vector<log::Record> lines = mine.WithMessage("write split failed");
        if (pdu == 23) {
            EXPECT_TRUE(lines.empty());
        } else {
            // The 14 hex digits expected below are the 7 bytes a PDU of 12 allows; the index
            // travels low byte first, as 10 21.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(AttrOf(lines[0], "err"), "bluetooth: write failed");
            // The first piece: node byte, the read command, index 0x2110 sub-index 4, data bytes.
            EXPECT_EQ(AttrOf(lines[0], "data"), "01401021040000");
            EXPECT_EQ(WriteSizes(), std::vector<size_t>{}) << "the remaining pieces are not written";
        }
        // The link stays usable.
        Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
        EXPECT_TRUE(read.ok()) << read.error().Message();
        IgnoreError((*client)->Close(), "tear-down");
        peripheral.reset();
    }
}

// An answer from a wrong node makes the client receive until nothing more comes, so that leftovers
// are not taken for the next answer. Such a flush ends normally with no acknowledge, which is
// logged, while the caller still gets the error that started it.
TEST_F(BleLink, FlushEndsInNoAcknowledge) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok());
    sim::Faults faults;
    faults.wrong_node = true;
    faults.count = 1;
    drive.SetFaults(faults);
    const auto start = std::chrono::steady_clock::now();
    Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read.error().Message(), "invalid id");
    ASSERT_EQ(logs.Count("flush buffer...."), 1u);
    EXPECT_EQ(AttrOf(logs.WithMessage("flush buffer....")[0], "by"), "invalid id");
    ASSERT_EQ(logs.Count("flush error"), 1u);
    EXPECT_EQ(AttrOf(logs.WithMessage("flush error")[0], "error"), "no acknowledge from device");
    EXPECT_GT(took, 1s) << "the flush waits one full receive wait";
    EXPECT_LT(took, 10s);
    IgnoreError((*client)->Close(), "tear-down");
}

// One fault on the link, then reads of two objects: no value the drive does
// not hold is reported as success, and from the second exchange after the
// fault on every exchange succeeds.
TEST_F(BleLink, OneFaultNeverGivesAWrongValueAndTheLinkRecovers) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok());
    link::Client& c = **client;
    const struct Row {
        const char* what;
        std::vector<std::string> fault;
    } rows[] = {
        {"an answer past the 2-second receive wait", {"--delay-ms", "2300", "--count", "1"}},
        {"200 noise bytes instead of an answer", {"--garbage", "200", "--count", "1"}},
        {"500 bytes after an answer", {"--extra", "500", "--count", "1"}},
        {"a burst of four answers", {"--repeat", "3", "--count", "1"}},
        {"an answer of another node", {"--wrong-node", "--count", "1"}},
    };
    // The two objects differ in value and type, so a late answer to one read cannot pass as the
    // answer to the other.
    ASSERT_TRUE(drive.WriteInt(objects::kTestU16, 111));
    ASSERT_TRUE(drive.WriteInt(objects::kTestU32, 222));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim::Faults faults;
        std::string error;
        ASSERT_TRUE(sim::ParseFaults(row.fault, faults, error)) << error;
        drive.SetFaults(faults);
        // Steps 0 and 2 read the 16-bit object, 1 and 3 the 32-bit one. Steps 0 and 1 may fail, as
        // the fault can spoil the exchange after its own; a failure at step 2 or 3 fails the test.
        for (int step = 0; step < 4; ++step) {
            const bool a = step % 2 == 0;
            Result<int64_t> read =
                c.ReadInt(Soon(), 1, a ? objects::kTestU16 : objects::kTestU32, Type(a ? "Unsigned16" : "Unsigned32"));
            if (read.ok()) {
                EXPECT_EQ(*read, a ? 111 : 222) << "a wrong value as success at exchange " << step;
            } else if (step > 1) {
                ADD_FAILURE() << "exchange " << step << " failed: " << read.error().Message();
            }
        }
    }
    EXPECT_FALSE(c.Close());
}

TEST_F(BleLink, CloseWithFailingDisconnect) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok());
    const Error refused = Error::New("session close refused");
    Stack().SetFault(SimCall::SessionClose, SimFault{refused, {}, {}, false, 1});
    LogCapture mine;
    EXPECT_EQ((*client)->Close(), refused);
    ASSERT_EQ(mine.Count("close bluetooth device"), 1u);
    ASSERT_EQ(mine.Count("bluetooth disconnect failed"), 1u);
    EXPECT_EQ(AttrOf(mine.WithMessage("bluetooth disconnect failed")[0], "err"), "session close refused");
    // The client is destroyed before the check, which shows that the refused close does not leave
    // the device connected.
    client->reset();
    ExpectNothingConnected();
}

// The address differs from the drive's in its last byte but is well formed, so it gets past
// parsing. The open then waits over 8 seconds for the device to be seen and returns its own error,
// without a "connect failed" line.
TEST_F(BleLink, UnknownDeviceWaitsForItsSightingThenFails) {
    Start();
    const auto start = std::chrono::steady_clock::now();
    auto client = OpenClient("01:23:45:67:89:AC");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Message(), "device with the given address was not found");
    EXPECT_GT(took, 8s);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(logs.Count("connect failed"), 0u);

    // The wait's scan ended with it: the adapter is free for a scan at once.
    tarvel::bluetooth::Adapter& adapter = tarvel::bluetooth::SharedAdapter();
    // The callback stops the scan at its first result. An error from Scan here would mean that the
    // earlier wait still held the adapter.
    EXPECT_FALSE(adapter.Scan([](tarvel::bluetooth::Adapter& a, const tarvel::bluetooth::ScanResult&) {
        IgnoreError(a.StopScan(), "the scan's own result is checked");
    }));
}

// Write reports the length of the frame, not of its last piece: 10 for writes of 7 and 3 as for a
// single one.
TEST_F(BleLink, SplitWriteReturnsTheFramesCount) {
    const struct Row {
        uint16_t pdu;
        std::vector<size_t> writes;
    } rows[] = {{12, {7, 3}}, {14, {9, 1}}, {23, {10}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pdu);
        PeripheralOptions options;
        options.max_pdu_size = row.pdu;
        Start(options);
        Result<std::unique_ptr<DriverProto>> driver = link::OpenDriver(BluetoothParam{kAddress});
        ASSERT_TRUE(driver.ok()) << driver.error().Message();
        // The last byte makes all ten add up to 0 modulo 256: 0x01 + 0x40 + 0x10 + 0x21 + 0x04 is
        // 0x76, and 0x76 + 0x8A is 0x100.
        const std::vector<uint8_t> frame = {1, 0x40, 0x10, 0x21, 4, 0, 0, 0, 0, 0x8A};
        WriteResult written = (*driver)->Write(1, frame);
        EXPECT_FALSE(written.error);
        EXPECT_EQ(written.count, 10);
        ASSERT_TRUE(Stack().WaitIdle(5s));
        EXPECT_EQ(WriteSizes(), row.writes);
        EXPECT_FALSE((*driver)->Close());
        peripheral.reset();
    }
}

// The driver itself, below the engine.
class BleDriver : public BleLink {
protected:
    // Tests get an open driver and talk to it directly, with no client in between to check or join
    // frames.
    void SetUp() override {
        Start();
        Result<std::unique_ptr<DriverProto>> opened = link::OpenDriver(BluetoothParam{kAddress});
        ASSERT_TRUE(opened.ok()) << opened.error().Message();
        driver = std::move(opened).value();
    }
    void TearDown() override {
        // The driver is null if opening failed or a test has released it. It is closed while the
        // peripheral still exists.
        if (driver) IgnoreError(driver->Close(), "tear-down");
        BleLink::TearDown();
    }
    // Sends a value straight from the answer characteristic, past the simulated drive, so it need
    // not be a valid frame.
    void Notify(std::vector<uint8_t> value) {
        peripheral->Peripheral().Notify(sim::ble::kAnswerCharacteristic, std::move(value));
    }

    std::unique_ptr<DriverProto> driver;
};

// Values are handed over as they came, 6 bytes then 4, without joining. Each is received before
// the next is sent because the driver's queue holds a single value.
TEST_F(BleDriver, OneReceivePerNotifiedValue) {
    EXPECT_TRUE(driver->GetRule().WithNO);
    EXPECT_TRUE(driver->GetRule().WithCHK);
    EXPECT_FALSE(driver->Drain());
    Notify({1, 2, 3, 4, 5, 6});
    ReceiveResult first = driver->Receive(1);
    Notify({7, 8, 9, 10});
    ReceiveResult second = driver->Receive(1);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.count, 6);
    EXPECT_EQ(first.buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.count, 4);
    EXPECT_EQ(second.buffer, (std::vector<uint8_t>{7, 8, 9, 10}));
}

// SetReadTimeout succeeds but does not shorten the wait: with 100 ms set, the empty receive still
// takes more than a second and ends in NoAcknowledge with no bytes.
TEST_F(BleDriver, ReceiveWaitsTwoSecondsWhateverTheReadTimeout) {
    EXPECT_FALSE(driver->SetReadTimeout(100ms));
    const auto start = std::chrono::steady_clock::now();
    ReceiveResult nothing = driver->Receive(1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(nothing.count, 0);
    EXPECT_TRUE(nothing.buffer.empty());
    EXPECT_TRUE(Is(nothing.error, driver::Errors().NoAcknowledge));
    EXPECT_GT(took, 1s);
    EXPECT_LT(took, 10s);
}

TEST_F(BleDriver, NotificationsNeverWaitAndAFullQueueKeepsTheFirst) {
    const size_t flood = ReceiveQueue::kCapacity + 10;
    for (size_t i = 0; i < flood; ++i) Notify({static_cast<uint8_t>(i)});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Stack().WaitIdle(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the platform thread was held";
    for (size_t i = 0; i < ReceiveQueue::kCapacity; ++i) {
        ReceiveResult r = driver->Receive(1);
        ASSERT_EQ(r.buffer, std::vector<uint8_t>{static_cast<uint8_t>(i)});
    }
    ReceiveResult more = driver->ReceiveBefore(1, std::chrono::steady_clock::now() + 100ms);
    EXPECT_EQ(more.count, 0) << "the values beyond the queue's room were dropped";
}

TEST_F(BleDriver, ARequestDropsEveryValueReceivedBeforeIt) {
    for (uint8_t v : {1, 2, 3}) Notify({v});
    ASSERT_TRUE(Stack().WaitIdle(5s));
    // A frame no drive takes (its checksum is wrong), so that nothing answers it.
    const std::vector<uint8_t> unanswered = {1, 0x40, 0x10, 0x21, 4, 0, 0, 0, 0, 0x00};
    ASSERT_FALSE(driver->Write(1, unanswered).error);
    ReceiveResult stale = driver->ReceiveBefore(1, std::chrono::steady_clock::now() + 200ms);
    EXPECT_EQ(stale.count, 0) << "values from before the request were left";
    Notify({4});
    EXPECT_EQ(driver->Receive(1).buffer, std::vector<uint8_t>{4});
}

TEST_F(BleDriver, ReceiveBeforeWaitsNoLongerThanItsEnd) {
    const auto start = std::chrono::steady_clock::now();
    ReceiveResult nothing = driver->ReceiveBefore(1, start + 100ms);
    // The caller's time ended the wait, not the link's: nothing came, no error.
    EXPECT_EQ(nothing.count, 0);
    EXPECT_FALSE(nothing.error) << nothing.error.Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(driver->AnswerWait(), 2000ms);
}

}  // namespace
}  // namespace tarvel::driver::bluetooth
