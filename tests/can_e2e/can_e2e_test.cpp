// End to end over CAN: the C API, the bindings over the simulated vendor
// libraries this test variant carries, the virtual CAN bus and the
// simulated drives on it. What every link kind does is in
// links/every_link_test.cpp; here is what the CAN links do besides.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "api/session.h"
#include "link/types/datatype.h"
#include "support/envelopes.h"
#include "can_e2e/bus_under_test.h"
#include "can_e2e/env.h"
#include "canbus/traffic.h"
#include "tarvel/tarvel.h"

namespace tarvel::can_e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kTestText = 0x210000;
constexpr int kTestI8 = 0x211001, kTestU8 = 0x211004, kTestU32 = 0x211006;
constexpr int kTestReadOnly = 0x212000;

using tarvel::testing::C;
using tarvel::testing::Failed;
using tarvel::testing::LastError;
using tarvel::testing::Ok;
using tarvel::testing::OkInt;
using tarvel::testing::OkText;
using tarvel::testing::Take;

template <typename F>
std::chrono::steady_clock::duration TimeOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
}

std::string OpenPcan(const std::string& bus, const std::string& rate = "500K") {
    return Take(create_pcan_port(C(bus), C(rate)));
}
std::string OpenCxcan(const std::string& port, const std::string& rate = "500K") {
    return Take(create_cxcan_port(C(port), C(rate)));
}
std::string ReadInt(int node, int od, const char* type) { return Take(read_int(node, od, const_cast<char*>(type))); }

enum class Kind { Pcan, Cxcan };

std::string Open(Kind kind) { return kind == Kind::Pcan ? OpenPcan("USB0") : OpenCxcan("CAN1"); }

class CanLink : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { ASSERT_EQ(Open(GetParam()), Ok()) << LastError(); }
    void TearDown() override { EXPECT_EQ(Take(close_session()), Ok()); }
};

TEST_P(CanLink, AForeignFrameBeforeTheAnswer) {
    // Other traffic is normal on the bus: the link keeps waiting for its answer.
    EXPECT_EQ(ReadInt(kForeignNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

TEST_P(CanLink, ABurstOfExchangesAmidHeartbeatsAndPdos) {
    std::string error;
    auto traffic = sim::canbus::TrafficSource::Start(HubAddress(), {kTrafficNode, 1ms, 1ms}, error);
    ASSERT_TRUE(traffic) << error;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const int value = i * 7919;
        ASSERT_EQ(Take(write_int(kNode, kTestU32, const_cast<char*>("U32"), value)), Ok()) << LastError();
        ASSERT_EQ(ReadInt(kNode, kTestU32, "U32"), OkInt(value));
        ASSERT_EQ(ReadInt(kForeignNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    }
    const std::string text(50, 'h');
    EXPECT_EQ(Take(write_string(kNode, kTestText, C(text))), Ok()) << LastError();
    EXPECT_EQ(Take(read_string(kNode, kTestText)), OkText(text));
    // The bus did carry that traffic meanwhile.
    EXPECT_GT(traffic->Sent(), 50u);
}

TEST_P(CanLink, AnAnswerWithAShortLength) {
    // The answer carries 4 data bytes and the engine asks for the rest, which
    // never comes: no value made of bytes that were never on the wire.
    const std::string got = ReadInt(kShortNode, kTestU8, "U8");
    EXPECT_EQ(got, Failed("no acknowledge from device"));
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

// The tool's bus scan: the device type of every node 1-127 in one pass,
// each answer judged as read_int judges it, within about one answer wait.
TEST_P(CanLink, EveryNodeIsAskedAtOnceAndEachAnswerJudged) {
    std::shared_ptr<api::Client> session = api::getSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->AsksManyAtOnce());
    std::vector<int64_t> nodes;
    for (int64_t n = 0; n <= 128; ++n) nodes.push_back(n);
    std::vector<Result<int64_t>> types;
    const auto took = TimeOf([&] {
        types = session->ReadIntOfEach(nodes, 0x100000, link::types::DataType("Unsigned32"), 50ms);
    });
    ASSERT_EQ(types.size(), nodes.size());
    auto text = [&](int64_t n) { return types[n].ok() ? std::to_string(*types[n]) : types[n].error().Message(); };
    EXPECT_EQ(text(kNode), std::to_string(0x00020192));
    EXPECT_EQ(text(kForeignNode), std::to_string(0x00020192));  // its frame 0x181 first is no answer
    EXPECT_EQ(text(kShortNode), "invalid data length");          // 4 data bytes
    EXPECT_EQ(text(kSilentNode), "no acknowledge from device");
    for (int64_t n : {6, 42, 127}) EXPECT_EQ(text(n), "no acknowledge from device") << n;
    // Node numbers beyond CAN's are refused unsent.
    EXPECT_NE(text(0).find("node out of range"), std::string::npos) << text(0);
    EXPECT_NE(text(128).find("node out of range"), std::string::npos) << text(128);
    // One answer wait (300 ms) for the whole range, not one per node.
    EXPECT_LT(took, 1500ms);
    EXPECT_GT(took, 250ms);
    // The link is as before.
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

INSTANTIATE_TEST_SUITE_P(Transports, CanLink, ::testing::Values(Kind::Pcan, Kind::Cxcan),
                         [](const auto& info) { return info.param == Kind::Pcan ? "Pcan" : "Cxcan"; });

TEST(CanSessions, AFailedPcanCreateLeavesTheSessionOpen) {
    ASSERT_EQ(OpenPcan("USB0"), Ok()) << LastError();
    // The channel is taken by the open link: the new one cannot initialise it.
    EXPECT_EQ(OpenPcan("USB0"), Failed("CAN_Initialize failed: The hardware is already in use by a PCAN client"));
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    // Another channel, at another rate, replaces the link.
    ASSERT_EQ(OpenPcan("USB1", "250K"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    // USB0 was released when it was replaced.
    ASSERT_EQ(OpenPcan("USB0"), Ok()) << LastError();
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanSessions, ACxcanLinkReplacedByAnotherKeepsTheAdapterRunning) {
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    // The new link opens while the old one still runs, then the old one closes.
    ASSERT_EQ(OpenCxcan("CAN2", "500K"), Ok()) << LastError();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678)) << i;
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    EXPECT_EQ(Take(write_string(kNode, kTestText, const_cast<char*>("after two replacements"))), Ok()) << LastError();
    EXPECT_EQ(Take(read_string(kNode, kTestText)), OkText("after two replacements"));
    EXPECT_EQ(Take(close_session()), Ok());
    // Closed with its last link: it comes up again for the next one.
    ASSERT_EQ(OpenCxcan("CAN2"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanSessions, ACxcanLinkAtAnotherRateIsRefusedWhileTheAdapterRunsAtItsRate) {
    ASSERT_EQ(OpenCxcan("CAN1", "500K"), Ok()) << LastError();
    // Both channels run at one rate: the new link would talk at 500K while
    // reporting 250K. It fails, and the session keeps the link it had.
    const std::string refused =
        "failed to initialize channel: the adapter runs at 500000 bit/s for another link, not at 250000 bit/s;"
        " close that link first";
    EXPECT_EQ(OpenCxcan("CAN2", "250K"), Failed(refused));
    EXPECT_EQ(LastError(), refused);
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    // Once the adapter is closed, the new rate brings it up.
    EXPECT_EQ(Take(close_session()), Ok());
    ASSERT_EQ(OpenCxcan("CAN2", "250K"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanSessions, PcanAndCxcanReplaceEachOther) {
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    ASSERT_EQ(OpenPcan("USB1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestI8, "I8").rfind(R"({"ok":true)", 0), 0u);
    ASSERT_EQ(OpenCxcan("CAN2"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanSessions, ACxcanPortOtherThanCan1OrCan2OpensButCannotSend) {
    ASSERT_EQ(OpenCxcan("can1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"), Failed("invalid can port"));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanPortsListing, BothKindsList) {
    for (const char* type : {"PCAN", "pcan", "CXCAN", "CxCan"}) {
        const std::string got = Take(list_ports(const_cast<char*>(type)));
        // No adapter is attached to a test machine: nothing is listed, and that is no error.
        EXPECT_EQ(got.rfind(R"({"ok":true,"data":)", 0), 0u) << type << " " << got;
        EXPECT_EQ(LastError(), "");
    }
}

TEST(CanKnobs, PcanViewHoldsTheChannelAtAnotherRate) {
    // The simulated library refuses any code but the one PCAN-View runs the bus at.
    ScopedEnv view("TARVEL_SIM_PCAN_VIEW_BTR", "0x011C");
    ASSERT_EQ(OpenPcan("USB0", "500K"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanKnobs, PcanRefusedTransmit) {
    ScopedEnv refuse("TARVEL_SIM_PCAN_WRITE_STATUS", "0x1");
    ASSERT_EQ(OpenPcan("USB0"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"), Failed("CAN_Write failed: Transmit buffer in CAN controller is full"));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanKnobs, PcanBusOffIsAnErrorWithoutRetries) {
    ScopedEnv busoff("TARVEL_SIM_PCAN_READ_STATUS", "0x10,1");
    ASSERT_EQ(OpenPcan("USB0"), Ok()) << LastError();
    // The host API's links have the default deadline, so no bus-error recovery.
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"),
              Failed("CAN_Read failed: Bus error: the CAN controller is in bus-off state"));
    // The drive still answers the failed request. Once that answer is in, the
    // next request empties the queue before it goes out and gets its own.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanKnobs, CxcanAdapterThatDoesNotOpen) {
    ScopedEnv refuse("TARVEL_SIM_CXCAN_OPEN", "refuse");
    EXPECT_EQ(OpenCxcan("CAN1"), Failed("failed to open device: type=4, index=0"));
}

TEST(CanKnobs, CxcanReceiveErrorIsAnErrorNotAFrame) {
    ScopedEnv failing("TARVEL_SIM_CXCAN_RECEIVE", "error,1");
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"), Failed("VCI_Receive failed: channel=0"));
    // The drive still answers the failed request; once that answer is in,
    // the next request empties the buffer before it goes out.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(CanKnobs, CxcanRefusedTransmit) {
    ScopedEnv refuse("TARVEL_SIM_CXCAN_TRANSMIT", "refuse");
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"), Failed("failed to transmit data: sent=0"));
    EXPECT_EQ(Take(close_session()), Ok());
}

}  // namespace
}  // namespace tarvel::can_e2e
