// End to end over CAN: the C API, the bindings over the simulated vendor
// libraries this test variant carries, the virtual CAN bus and the
// simulated drives on it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/envelopes.h"
#include "can_e2e/bus_under_test.h"
#include "can_e2e/env.h"
#include "tarvel/tarvel.h"

namespace tarvel::can_e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kTestText = 0x210000;
constexpr int kTestTextReadOnly = 0x210100;
constexpr int kTestI8 = 0x211001, kTestI16 = 0x211002, kTestI32 = 0x211003;
constexpr int kTestU8 = 0x211004, kTestU16 = 0x211005, kTestU32 = 0x211006;
constexpr int kTestReadOnly = 0x212000, kTestWriteOnly = 0x212100;

using tarvel::testing::C;
using tarvel::testing::Failed;
using tarvel::testing::LastError;
using tarvel::testing::Ok;
using tarvel::testing::OkInt;
using tarvel::testing::OkText;
using tarvel::testing::Take;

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

TEST_P(CanLink, EveryIntegerType) {
    const struct Row {
        int od;
        const char* type;
        int written;
        int64_t read_back;
    } rows[] = {
        {kTestI8, "I8", -5, -5},           {kTestI8, "I8", 127, 127},
        {kTestI16, "I16", -32768, -32768}, {kTestI16, "Int16", 1234, 1234},
        {kTestI32, "I32", -1000, -1000},   {kTestI32, "I32", 2147483647, 2147483647},
        {kTestU8, "U8", 255, 255},         {kTestU16, "U16", 65535, 65535},
        {kTestU16, "Uint16", -1, 65535},   {kTestU32, "U32", -1, 4294967295LL},
        {kTestU32, "U32", 123456789, 123456789},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.written));
        EXPECT_EQ(Take(write_int(kNode, row.od, const_cast<char*>(row.type), row.written)), Ok()) << LastError();
        EXPECT_EQ(ReadInt(kNode, row.od, row.type), OkInt(row.read_back));
        EXPECT_EQ(LastError(), "");
    }
}

TEST_P(CanLink, TextsOfZeroEightAndThreeHundredBytes) {
    for (size_t length : {0, 7, 8, 300}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(length);
        EXPECT_EQ(Take(write_string(kNode, kTestText, C(text))), Ok()) << LastError();
        EXPECT_EQ(Take(read_string(kNode, kTestText)), OkText(text));
    }
}

TEST_P(CanLink, AbortsFromTheDriveAndTheLinkStaysUsable) {
    const struct Row {
        const char* what;
        std::function<std::string()> call;
        const char* error;
    } rows[] = {
        {"object does not exist", [] { return ReadInt(kNode, 0x5FFF00, "U16"); }, "0x06020000"},
        {"write to read-only", [] { return Take(write_int(kNode, kTestReadOnly, const_cast<char*>("U32"), 1)); },
         "0x06010002"},
        {"read of write-only", [] { return ReadInt(kNode, kTestWriteOnly, "U32"); }, "0x06010001"},
        {"text write to read-only", [] { return Take(write_string(kNode, kTestTextReadOnly, const_cast<char*>("x"))); },
         "0x06010002"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), Failed(row.error));
        EXPECT_EQ(LastError(), row.error);
    }
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

TEST_P(CanLink, DriveCalls) {
    EXPECT_EQ(Take(set_operation_mode(kNode, 1)), Ok()) << LastError();
    EXPECT_EQ(Take(read_operation_mode_buffer(kNode)), OkInt(1));
    EXPECT_EQ(Take(read_encoder_ppr(kNode)), OkInt(10000));
    EXPECT_EQ(Take(read_torque_coefficient(kNode)), R"({"ok":true,"data":100,"unit":"Nm/Arms*100","error":null})");
    EXPECT_EQ(Take(set_stiffness(kNode, 7)), Ok()) << LastError();
    EXPECT_EQ(Take(read_stiffness(kNode)), R"({"ok":true,"data":7,"unit":"kg*m^2/deg/s^2","error":null})");
    EXPECT_EQ(Take(set_speed_i(kNode, 33)), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, 0x60F907, "U16"), OkInt(33));
    const std::string status = Take(read_statusword(kNode));
    EXPECT_EQ(status.rfind(R"({"ok":true,"data":)", 0), 0u) << status;
}

TEST_P(CanLink, AnAnswerThatIsLostEndsInNoAcknowledge) {
    const auto start = std::chrono::steady_clock::now();
    const std::string got = ReadInt(kSilentNode, kTestU8, "U8");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, Failed("no acknowledge from device"));
    // One answer deadline of 300 ms, not the transfer's 5 s.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

// Outside 1 ... 127 the identifier 0x600 + node would land on NMT, SYNC,
// heartbeats or LSS: refused, nothing is sent, and the link stays usable.
TEST_P(CanLink, NodeOutsideTheSdoIdentifiersIsRefused) {
    for (int node : {0, 128, -1536, -1408, 257, 485}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(ReadInt(node, kTestReadOnly, "U32"), Failed("node out of range, min 1, max 127"));
        EXPECT_EQ(Take(set_controlword(node, 0x80)), Failed("node out of range, min 1, max 127"));
    }
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

TEST_P(CanLink, AForeignFrameBeforeTheAnswer) {
    const std::string got = ReadInt(kForeignNode, kTestReadOnly, "U32");
    if (GetParam() == Kind::Pcan) {
        // PCAN gives up at the first frame that is not the answer.
        EXPECT_EQ(got, Failed("invalid id"));
    } else {
        EXPECT_EQ(got, OkInt(0x12345678));
    }
}

TEST_P(CanLink, AnAnswerWithAShortLength) {
    const std::string got = ReadInt(kShortNode, kTestU8, "U8");
    if (GetParam() == Kind::Pcan) {
        // PCAN takes all 8 data bytes whatever the length says.
        EXPECT_EQ(got, OkInt(0));
    } else {
        // cxcan hands over 4 bytes; the engine asks for the rest, which never comes.
        EXPECT_EQ(got, Failed("no acknowledge from device"));
    }
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
}

INSTANTIATE_TEST_SUITE_P(Transports, CanLink, ::testing::Values(Kind::Pcan, Kind::Cxcan),
                         [](const auto& info) { return info.param == Kind::Pcan ? "Pcan" : "Cxcan"; });

TEST(CanSessions, AFailedPcanCreateLeavesTheSessionOpen) {
    ASSERT_EQ(OpenPcan("USB0"), Ok()) << LastError();
    // The channel is taken by the open link: the new one cannot initialise it.
    EXPECT_EQ(OpenPcan("USB0"), Failed("CAN_Initialize failed: The hardware is already in use by a PCAN client"));
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(OpenPcan("USB0", "9K"), Failed("invalid rate: 9K"));
    EXPECT_EQ(ReadInt(kNode, kTestReadOnly, "U32"), OkInt(0x12345678));
    // Another channel replaces the link.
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
    ASSERT_EQ(OpenCxcan("CAN2", "250K"), Ok()) << LastError();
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

TEST(CanKnobs, CxcanRefusedTransmit) {
    ScopedEnv refuse("TARVEL_SIM_CXCAN_TRANSMIT", "refuse");
    ASSERT_EQ(OpenCxcan("CAN1"), Ok()) << LastError();
    EXPECT_EQ(ReadInt(kNode, kTestU8, "U8"), Failed("failed to transmit data: sent=0"));
    EXPECT_EQ(Take(close_session()), Ok());
}

}  // namespace
}  // namespace tarvel::can_e2e
