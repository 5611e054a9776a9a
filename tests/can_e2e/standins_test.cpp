// The simulated vendor libraries loaded directly (not the copies this
// library carries), among them the builds that lack an entry point, with
// the bindings and drivers over them on the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "can/log_capture.h"
#include "can/timing.h"
#include "can_e2e/bus_under_test.h"
#include "can_e2e/env.h"
#include "driver/cxcan/binding.h"
#include "driver/cxcan/driver.h"
#include "driver/pcan/binding.h"
#include "driver/pcan/driver.h"
#include "link/client.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "platform/dynamic_library.h"

namespace tarvel::can_e2e {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::LogCapture;

// A vendor library loaded from the build tree: its resolved entry points,
// which keep the library loaded for as long as they are in use.
template <typename Resolved>
std::shared_ptr<Resolved> load(const char* path) {
    // Members are destroyed in reverse order, so the entries go before the library whose code they
    // point into.
    struct Holder {
        platform::DynamicLibrary library;
        Resolved entries;
    };
    auto library = platform::DynamicLibrary::Load(path);
    EXPECT_TRUE(library.ok()) << path << ": " << library.error().Message();
    // EXPECT_TRUE does not end the function, so a failed load returns null here and callers must
    // assert the pointer before using it.
    if (!library.ok()) return nullptr;
    auto holder = std::make_shared<Holder>();
    holder->library = std::move(library.value());
    // The symbols are looked up in the holder's library, so the move above has to come first.
    // Resolve must also succeed for the builds that lack an entry point, since the tests load
    // those through here too.
    EXPECT_TRUE(holder->entries.Resolve([&](const char* name) { return holder->library.Symbol(name); })) << path;
    // The aliasing constructor: the pointer leads to the entries but shares ownership of the whole
    // holder, so the library lives until the last copy is gone.
    return std::shared_ptr<Resolved>(holder, &holder->entries);
}

// Ownership passes down the chain: the client holds the adapter, which takes over the driver.
// Tests end the link through the client's Close, whose result converts to false when there is no
// error.
std::unique_ptr<link::Client> clientOver(std::unique_ptr<driver::DriverProto> d) {
    return std::make_unique<link::Client>(link::handler::NewAdapter(std::move(d)));
}

const link::types::DataType kU32{link::types::DataType::kUnsigned32};
constexpr int64_t kTestReadOnly = 0x212000;

// Reads from the drive that answers normally; with the bus working the value is 0x12345678. The
// deadline of 5s is made anew for each call, so a second read in a test gets its full time.
Result<int64_t> readTestObject(link::Client& c) {
    return c.ReadInt(link::util::Deadline::After(5s), kNode, kTestReadOnly, kU32);
}

TEST(PcanStandin, AnswersWithTheStatusesTheBindingRelyOn) {
    using namespace driver::pcan;
    auto b = load<ResolvedBasic>(TARVEL_PCANBASIC_STANDIN);
    ASSERT_TRUE(b);
    // The PCAN tests here use different channels (0x55 to 0x58, and 0x51 for the links), so one
    // left initialised by a failed assertion does not occupy the next test's.
    constexpr TPCANHandle ch = 0x55;
    TPCANMsg m{};
    TPCANTimestamp t{};
    EXPECT_EQ(b->Read(ch, &m, &t), PCAN_ERROR_INITIALIZE);
    char text[PCAN_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(b->GetErrorText(PCAN_ERROR_INITIALIZE, PCAN_LANGUAGE_ENGLISH, text), PCAN_ERROR_OK);
    EXPECT_NE(std::strstr(text, "A PCAN Channel has not been initialized"), nullptr) << text;
    EXPECT_EQ(b->Initialize(0x60, PCAN_BAUD_500K, 0, 0, 0), 0x1400u);  // no such channel

    ASSERT_EQ(b->Initialize(ch, PCAN_BAUD_250K, 0, 0, 0), PCAN_ERROR_OK);
    // A second Initialize is refused even within the same process. This is the 0x400 that the next
    // test expects to see in the driver's error message.
    EXPECT_EQ(b->Initialize(ch, PCAN_BAUD_250K, 0, 0, 0), 0x400u);  // in use
    uint32_t condition = 0;
    EXPECT_EQ(b->GetValue(ch, PCAN_CHANNEL_CONDITION, &condition, 4), PCAN_ERROR_OK);
    EXPECT_EQ(condition, PCAN_CHANNEL_OCCUPIED);
    uint16_t btr = 0;
    EXPECT_EQ(b->GetValue(ch, PCAN_BITRATE_INFO_BTR, &btr, 2), PCAN_ERROR_OK);
    EXPECT_EQ(btr, PCAN_BAUD_250K);
    uint32_t on = PCAN_PARAMETER_ON;
    EXPECT_EQ(b->SetValue(ch, PCAN_BUSOFF_AUTORESET, &on, 4), PCAN_ERROR_OK);
    EXPECT_EQ(b->Reset(ch), PCAN_ERROR_OK);
    // The reset leaves the channel initialised with nothing queued, so the first frame read below
    // comes after the request.
    EXPECT_EQ(b->Read(ch, &m, &t), PCAN_ERROR_QRCVEMPTY);

    // A request to the drive comes back as its answer with the answer identifier.
    TPCANMsg request{0x600 + kNode, PCAN_MESSAGE_STANDARD, 8, {0x40, 0x00, 0x21, 0x00, 0, 0, 0, 0}};
    ASSERT_EQ(b->Write(ch, &request), PCAN_ERROR_OK);
    TPCANStatus status = PCAN_ERROR_QRCVEMPTY;
    // Read returns at once when the queue is empty, hence the polling. The limit of 2s turns a
    // lost answer into a failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (status == PCAN_ERROR_QRCVEMPTY && std::chrono::steady_clock::now() < deadline) status = b->Read(ch, &m, &t);
    ASSERT_EQ(status, PCAN_ERROR_OK);
    // CANopen pairs the identifiers by node: the request to node 1 goes out as 0x601 and its
    // answer comes back as 0x581.
    EXPECT_EQ(m.ID, 0x580u + kNode);
    EXPECT_EQ(m.LEN, 8);

    EXPECT_EQ(b->Uninitialize(ch), PCAN_ERROR_OK);
    EXPECT_EQ(b->Uninitialize(ch), PCAN_ERROR_INITIALIZE);
    EXPECT_EQ(b->Write(ch, &request), PCAN_ERROR_INITIALIZE);
}

TEST(PcanStandin, WithoutErrorTextTheExchangeWorksAndFailuresCarryTheNumber) {
    using namespace driver::pcan;
    auto b = load<ResolvedBasic>(TARVEL_PCANBASIC_STANDIN_NO_ERRORTEXT);
    ASSERT_TRUE(b);
    auto lib = std::make_shared<PCanLibStatic>(b, TARVEL_PCANBASIC_STANDIN_NO_ERRORTEXT);
    auto config = std::make_shared<const Config>(Config{0x56, 500000, 0ns});
    auto opened = lib->Open(config);
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    auto client = clientOver(std::make_unique<Driver>(*opened, config));
    auto value = readTestObject(*client);
    ASSERT_TRUE(value.ok()) << value.error().Message();
    EXPECT_EQ(*value, 0x12345678);
    // The client still holds channel 0x56, so opening the same config must fail. Without the error
    // text entry the message falls back to the status number in hex.
    auto again = lib->Open(config);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().Message(), "CAN_Initialize failed: PCAN error 0x400");
    EXPECT_FALSE(client->Close());
}

TEST(PcanStandin, BusOffIsRecoveredWhenTheDeadlineAllowsRetries) {
    using namespace driver::pcan;
    auto b = load<ResolvedBasic>(TARVEL_PCANBASIC_STANDIN);
    ASSERT_TRUE(b);
    auto lib = std::make_shared<PCanLibStatic>(b, TARVEL_PCANBASIC_STANDIN);
    // The 200ms in place of the 0ns used above is what lets the driver recover from a bus error
    // instead of returning it.
    auto config = std::make_shared<const Config>(Config{0x57, 500000, 200ms});
    std::shared_ptr<Lib> opened;
    {
        // The variable is needed only while the channel opens: the reads that report bus-off come
        // after this block, when it is already empty again. The lib pointer is declared outside so
        // that the link outlives the block.
        ScopedEnv busoff("TARVEL_SIM_PCAN_READ_STATUS", "0x10,3");
        auto r = lib->Open(config);
        ASSERT_TRUE(r.ok()) << r.error().Message();
        opened = *r;
    }
    auto client = clientOver(std::make_unique<Driver>(opened, config));
    LogCapture logs;
    // Each recovery resets the channel, which also drops the answer that came
    // meanwhile: the exchange ends without an answer, not with the bus error.
    auto value = readTestObject(*client);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().Message(), "no acknowledge from device");
    // The setting 0x10,3 makes three reads report bus-off, and each one costs one recovery. With
    // those used up, the second read below goes through.
    EXPECT_EQ(logs.Count("bus error detected, attempting recovery"), 3u);
    // The bus is back.
    value = readTestObject(*client);
    ASSERT_TRUE(value.ok()) << value.error().Message();
    EXPECT_EQ(*value, 0x12345678);
    EXPECT_FALSE(client->Close());
}

std::shared_ptr<driver::cxcan::Lib> openCxcan(const std::shared_ptr<driver::cxcan::VciApi>& vci, const char* path,
                                              const std::shared_ptr<const driver::cxcan::Config>& config) {
    auto lib = std::make_shared<driver::cxcan::CXCanLibStatic>(vci, path);
    auto opened = lib->Open(config);
    // The function returns a value, so ASSERT_TRUE cannot be used in it. A failed open is recorded
    // here and returned as null, which the callers assert.
    EXPECT_TRUE(opened.ok()) << opened.error().Message();
    return opened.ok() ? *opened : nullptr;
}

TEST(ControlcanStandin, WithoutReceiveEveryExchangeFindsNoAnswer) {
    using namespace driver::cxcan;
    auto v = load<ResolvedVci>(TARVEL_CONTROLCAN_STANDIN_NO_RECEIVE);
    ASSERT_TRUE(v);
    // Device type 4 at index 0 is the one adapter the simulated library opens; a later test shows
    // that type 3 and index 1 are refused.
    auto config = std::make_shared<const Config>(Config{4, 0, "CAN1", 500000, 0ns});
    auto lib = openCxcan(v, TARVEL_CONTROLCAN_STANDIN_NO_RECEIVE, config);
    ASSERT_TRUE(lib);
    auto client = clientOver(std::make_unique<Driver>(lib, config));
    auto value = readTestObject(*client);
    ASSERT_FALSE(value.ok());
    // A missing Receive looks like a buffer that stays empty: the link opens, the request is sent,
    // and the exchange ends without an answer rather than with an error about the library.
    EXPECT_EQ(value.error().Message(), "no acknowledge from device");
    EXPECT_FALSE(client->Close());
}

TEST(ControlcanStandin, WithoutTransmitEveryExchangeFailsToSend) {
    using namespace driver::cxcan;
    auto v = load<ResolvedVci>(TARVEL_CONTROLCAN_STANDIN_NO_TRANSMIT);
    ASSERT_TRUE(v);
    auto config = std::make_shared<const Config>(Config{4, 0, "CAN2", 500000, 0ns});
    auto lib = openCxcan(v, TARVEL_CONTROLCAN_STANDIN_NO_TRANSMIT, config);
    ASSERT_TRUE(lib);
    auto client = clientOver(std::make_unique<Driver>(lib, config));
    auto value = readTestObject(*client);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().Message(), "failed to transmit data: sent=0");
    EXPECT_TRUE(Is(value.error(), driver::Errors().FailedToTransmit));
    EXPECT_FALSE(client->Close());
}

TEST(ControlcanStandin, OnlyItsOwnDeviceOpensAndOnlyStartedChannelsCarryFrames) {
    using namespace driver::cxcan;
    auto v = load<ResolvedVci>(TARVEL_CONTROLCAN_STANDIN);
    ASSERT_TRUE(v);
    // These calls return 1 for success and 0 for failure. The order that works is OpenDevice,
    // InitCAN, StartCAN, then Transmit; the checks below try steps too early and expect 0.
    EXPECT_EQ(v->OpenDevice(3, 0, 0), 0u);
    EXPECT_EQ(v->OpenDevice(4, 1, 0), 0u);
    EXPECT_EQ(v->CloseDevice(4, 0), 0u);  // not open
    ASSERT_EQ(v->OpenDevice(4, 0, 0), 1u);
    VCI_CAN_OBJ frame{};
    frame.ID = 0x600 + kNode;
    frame.DataLen = 8;
    frame.Data[0] = 0x40;
    frame.Data[2] = 0x21;
    EXPECT_EQ(v->Transmit(4, 0, 0, &frame, 1), 0u);  // not started
    VCI_INIT_CONFIG init{kAccCode, kAccMask, 0, kFilter, 0x00, 0x1C, kModeNormal};
    EXPECT_EQ(v->StartCAN(4, 0, 0), 0u);  // not configured
    ASSERT_EQ(v->InitCAN(4, 0, 0, &init), 1u);
    ASSERT_EQ(v->StartCAN(4, 0, 0), 1u);
    ASSERT_EQ(v->Transmit(4, 0, 0, &frame, 1), 1u);
    VCI_CAN_OBJ answer{};
    uint32_t got = 0;
    // Each call waits up to 20ms, so 100 rounds give the drive about two seconds. The loop ends
    // with the first frame.
    for (int i = 0; i < 100 && got == 0; ++i) got = v->Receive(4, 0, 0, &answer, 1, 20);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(answer.ID, 0x580u + kNode);
    EXPECT_EQ(answer.DataLen, 8);
    // Waits its wait time and no more when nothing comes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(v->Receive(4, 0, 0, &answer, 1, 50), 0u);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound is a little under the requested 50ms to allow for timer granularity, and the
    // upper one is wide enough for a loaded machine.
    EXPECT_GE(took, 40ms);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(v->CloseDevice(4, 0), 1u);
    // Closing the device also stops its channels: the transmit that worked before now sends
    // nothing.
    EXPECT_EQ(v->Transmit(4, 0, 0, &frame, 1), 0u);
}

TEST(ControlcanStandin, AChannelIsOnTheBusFromItsStartUntilItsResetOrTheClose) {
    using namespace driver::cxcan;
    auto v = load<ResolvedVci>(TARVEL_CONTROLCAN_STANDIN);
    ASSERT_TRUE(v);
    // Waiting for the four drives lets channels closed by earlier tests leave the hub first;
    // otherwise they would be counted in the base and the later sums would be off.
    auto base = HubParticipantsSettlingAt(4);  // the drives
    if (!base) GTEST_SKIP() << "the hub runs in another process";
    ASSERT_EQ(v->OpenDevice(4, 0, 0), 1u);
    VCI_INIT_CONFIG init{kAccCode, kAccMask, 0, kFilter, 0x00, 0x1C, kModeNormal};
    ASSERT_EQ(v->InitCAN(4, 0, 0, &init), 1u);
    ASSERT_EQ(v->InitCAN(4, 0, 1, &init), 1u);
    const struct {
        const char* step;
        // A plain function pointer: the lambdas capture nothing and get the library as an
        // argument.
        uint32_t (*call)(VciApi&);
        // Participants beyond the base. With four drives the hub should count 4, 5, 6, 5 and 4
        // over the steps.
        size_t on_the_bus;
    } steps[] = {
        {"configured", [](VciApi&) { return 1u; }, 0},
        {"CAN1 started", [](VciApi& a) { return a.StartCAN(4, 0, 0); }, 1},
        {"CAN2 started", [](VciApi& a) { return a.StartCAN(4, 0, 1); }, 2},
        {"CAN1 reset", [](VciApi& a) { return a.ResetCAN(4, 0, 0); }, 1},
        {"closed", [](VciApi& a) { return a.CloseDevice(4, 0); }, 0},
    };
    // The rows are one sequence and cannot be reordered, as each starts from the state the
    // previous one left. The last closes the device while CAN2 is still started, so the close
    // itself must take that channel off the bus.
    for (const auto& s : steps) {
        ASSERT_EQ(s.call(*v), 1u) << s.step;
        EXPECT_EQ(HubParticipantsSettlingAt(*base + s.on_the_bus), *base + s.on_the_bus) << s.step;
    }
}

TEST(PcanStandin, AChannelIsOnTheBusWhileItIsInitialised) {
    using namespace driver::pcan;
    auto b = load<ResolvedBasic>(TARVEL_PCANBASIC_STANDIN);
    ASSERT_TRUE(b);
    auto base = HubParticipantsSettlingAt(4);
    if (!base) GTEST_SKIP() << "the hub runs in another process";
    // There is no separate start here as with the other library: Initialize alone joins the bus
    // and Uninitialize leaves it.
    ASSERT_EQ(b->Initialize(0x58, PCAN_BAUD_500K, 0, 0, 0), PCAN_ERROR_OK);
    EXPECT_EQ(HubParticipantsSettlingAt(*base + 1), *base + 1);
    ASSERT_EQ(b->Uninitialize(0x58), PCAN_ERROR_OK);
    EXPECT_EQ(HubParticipantsSettlingAt(*base), *base);
}

// The receive event of a channel: signalled when a frame has arrived, as
// PCAN-Basic has it on the system at hand; with the knob an older library
// that knows no such parameter.
TEST(PcanStandin, TheReceiveEventSignalsAnArrivedFrameUnlessTheLibraryHasNone) {
    using namespace driver::pcan;
    auto b = load<ResolvedBasic>(TARVEL_PCANBASIC_STANDIN);
    ASSERT_TRUE(b);
    auto lib = std::make_shared<PCanLibStatic>(b, TARVEL_PCANBASIC_STANDIN);
    constexpr TPCANHandle ch = 0x53;
    ASSERT_EQ(b->Initialize(ch, PCAN_BAUD_500K, 0, 0, 0), PCAN_ERROR_OK);
    auto event = lib->ReceiveEvent(ch);
    ASSERT_TRUE(event.ok()) << event.error().Message();
    platform::LibrarySignal& signal = **event;
    EXPECT_EQ(signal.WaitFor(20ms), platform::LibrarySignal::Wait::TimedOut);
    TPCANMsg request{0x600 + kNode, PCAN_MESSAGE_STANDARD, 8, {0x40, 0x00, 0x21, 0x00, 0, 0, 0, 0}};
    ASSERT_EQ(b->Write(ch, &request), PCAN_ERROR_OK);
    EXPECT_EQ(signal.WaitFor(2s), platform::LibrarySignal::Wait::Signalled);
    TPCANMsg m{};
    TPCANTimestamp t{};
    ASSERT_EQ(b->Read(ch, &m, &t), PCAN_ERROR_OK);
    EXPECT_EQ(m.ID, 0x580u + kNode);
    signal.Release();
    ASSERT_EQ(b->Uninitialize(ch), PCAN_ERROR_OK);
    {
        ScopedEnv none("TARVEL_SIM_PCAN_RECEIVE_EVENT", "none");
        ASSERT_EQ(b->Initialize(ch, PCAN_BAUD_500K, 0, 0, 0), PCAN_ERROR_OK);
    }
    auto refused = lib->ReceiveEvent(ch);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().Message().find("(PCAN_RECEIVE_EVENT) failed: Invalid parameter"), std::string::npos)
        << refused.error().Message();
    EXPECT_EQ(b->Uninitialize(ch), PCAN_ERROR_OK);
}

TEST(ControlcanStandin, AReceiveReturnsAtOnceWhenTheLibraryTakesItsWaitForReserved) {
    using namespace driver::cxcan;
    auto v = load<ResolvedVci>(TARVEL_CONTROLCAN_STANDIN);
    ASSERT_TRUE(v);
    {
        ScopedEnv none("TARVEL_SIM_CXCAN_RECEIVE_WAIT", "none");
        ASSERT_EQ(v->OpenDevice(4, 0, 0), 1u);
    }
    VCI_INIT_CONFIG init{kAccCode, kAccMask, 0, kFilter, 0x00, 0x1C, kModeNormal};
    ASSERT_EQ(v->InitCAN(4, 0, 1, &init), 1u);
    ASSERT_EQ(v->StartCAN(4, 0, 1), 1u);
    VCI_CAN_OBJ frame{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(v->Receive(4, 0, 1, &frame, 1, 500), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(v->CloseDevice(4, 0), 1u);
}

// Through the drivers, with the vendor's notification and without it: the
// answer is found, and a silent node ends its wait after the answer time.
TEST(CanLinks, WithAndWithoutTheLibrarysNotificationAnswersAreFoundAndSilenceEndsInTime) {
    const struct {
        bool pcan;
        const char* knob;
        const char* value;
        size_t polling_logs;  // "no PCAN receive event, polling the channel"
    } rows[] = {
        {true, "TARVEL_SIM_PCAN_RECEIVE_EVENT", "", 0},
        {true, "TARVEL_SIM_PCAN_RECEIVE_EVENT", "none", 1},
        {false, "TARVEL_SIM_CXCAN_RECEIVE_WAIT", "", 0},
        {false, "TARVEL_SIM_CXCAN_RECEIVE_WAIT", "none", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.knob) + "=" + row.value);
        LogCapture logs;
        Result<std::unique_ptr<link::Client>> client = Error::New("not opened");
        {
            ScopedEnv knob(row.knob, row.value);
            client = row.pcan ? link::NewPCANClient(0x51, 500000) : link::NewCXCANClient(4, 0, "CAN1", 500000);
        }
        ASSERT_TRUE(client.ok()) << client.error().Message();
        auto value = readTestObject(**client);
        ASSERT_TRUE(value.ok()) << value.error().Message();
        EXPECT_EQ(*value, 0x12345678);
        Result<int64_t> silent = Error::New("not read");
        auto took = tarvel::testing::TimeOf(
            [&] { silent = (*client)->ReadInt(link::util::Deadline::After(5s), kSilentNode, kTestReadOnly, kU32); });
        ASSERT_FALSE(silent.ok());
        EXPECT_EQ(silent.error().Message(), "no acknowledge from device");
        EXPECT_ABOUT(took, 300ms);
        EXPECT_EQ(logs.Count("no PCAN receive event, polling the channel"), row.polling_logs);
        EXPECT_FALSE((*client)->Close());
    }
}

TEST(CanLinks, AClosedLinkCostsTheBusNothing) {
    auto base = HubParticipantsSettlingAt(4);
    if (!base) GTEST_SKIP() << "the hub runs in another process";
    // The rounds reopen the same channels, so a Close that did not release one would make the next
    // open fail. Over 20 rounds 40 links come and go, and any left behind would raise the final
    // count.
    for (int round = 0; round < 20; ++round) {
        auto pcan = link::NewPCANClient(0x51, 500000);
        ASSERT_TRUE(pcan.ok()) << pcan.error().Message();
        // Expected rather than asserted, so that a failed read still reaches the Close below.
        EXPECT_TRUE(readTestObject(**pcan).ok());
        EXPECT_FALSE((*pcan)->Close());
        auto cxcan = link::NewCXCANClient(4, 0, "CAN1", 500000);
        ASSERT_TRUE(cxcan.ok()) << cxcan.error().Message();
        EXPECT_TRUE(readTestObject(**cxcan).ok());
        EXPECT_FALSE((*cxcan)->Close());
    }
    // No channel that was opened and closed is still a participant the hub forwards to.
    EXPECT_EQ(HubParticipantsSettlingAt(*base), *base);
}

}  // namespace
}  // namespace tarvel::can_e2e
