// A drive that answers wrongly, one fault per row, on every link the fault
// can reach, through the C API: each row's calls give exactly the result
// written beside them (never ok:true with a failed transfer or a value that
// is not the drive's), and the two calls after the fault succeed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "misbehaving/peer_links.h"
#include "objects.h"
#include "sdo_server.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::misbehaving {
namespace {

using namespace std::chrono_literals;
using namespace tarvel::testing;
namespace objects = sim::objects;

constexpr const char* kNoAnswer = "no acknowledge from device";
constexpr const char* kHungUp = "Port has been closed: device hung up";

std::string ReadInt(uint32_t od, const char* type) { return Take(read_int(1, static_cast<int>(od), C(type))); }
std::string WriteInt(uint32_t od, const char* type, int value) {
    return Take(write_int(1, static_cast<int>(od), C(type), value));
}
std::string ReadText(uint32_t od) { return Take(read_string(1, static_cast<int>(od))); }
std::string WriteText(uint32_t od, const std::string& text) {
    return Take(write_string(1, static_cast<int>(od), C(text)));
}

std::string Letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

// ---- faults ----

// The command specifiers of the requests a fault tells apart.
bool IsOpening(const Request& r) { return (r.sdo[0] >> 5) == 1 || (r.sdo[0] >> 5) == 2; }
bool IsUploadSegment(const Request& r) { return (r.sdo[0] >> 5) == 3; }

// Request number `at` gets what `instead` gives; the others their honest answer.
Fault At(size_t at, std::function<std::vector<Emission>(Turn&)> instead) {
    return [at, instead](Turn& t) { return t.number == at ? instead(t) : HonestAnswer(t); };
}

// An abort of the transfer on `od`; the request does not reach the drive.
std::function<std::vector<Emission>(Turn&)> AbortOf(uint32_t od, uint32_t code) {
    return [od, code](Turn&) { return std::vector<Emission>{AnswerOf(sim::AbortFrame(od, code))}; };
}

// The drive serves the request, and its answer goes out with another command byte.
std::function<std::vector<Emission>(Turn&)> CommandInstead(uint8_t command) {
    return [command](Turn& t) {
        std::optional<SdoFrame> answer = t.Honest();
        SdoFrame frame = answer.value_or(SdoFrame{});
        frame[0] = command;
        return std::vector<Emission>{AnswerOf(frame)};
    };
}

// What another drive on the same line sends first: the honest answer under
// its node byte, or for a segment a segment of its own text.
std::vector<Emission> SecondDriveFirst(Turn& t) {
    std::optional<SdoFrame> answer = t.Honest();
    if (!answer) return {};
    Emission other = AnswerOf(*answer);
    other.node = 2;
    if (IsUploadSegment(t.request))
        other.sdo = SdoFrame{static_cast<uint8_t>((*answer)[0] & 0x10), 'o', 't', 'h', 'e', 'r', ' ', '2'};
    return {other, AnswerOf(*answer)};
}

// The opening answer announces `delta` bytes more (or fewer) than the text has.
Fault AnnouncedLengthOff(int delta) {
    return [delta](Turn& t) {
        std::vector<Emission> out = HonestAnswer(t);
        if (t.number == 0 && !out.empty() && out[0].sdo[0] == 0x41) {
            out[0].sdo[4] = static_cast<uint8_t>(out[0].sdo[4] + delta);
        }
        return out;
    };
}

// No drive answers; an 8-byte frame with the answer's identifier of another kind comes instead.
Fault FrameOfAnotherKind(bool extended, bool remote) {
    return [extended, remote](Turn& t) {
        Emission e = AnswerOf(SdoFrame{0x4B, t.request.sdo[1], t.request.sdo[2], t.request.sdo[3], 0xEF, 0xBE, 0, 0});
        e.extended = extended;
        e.remote = remote;
        return std::vector<Emission>{e};
    };
}

// A drive that stores a segmented download only when its closing segment
// comes, as CiA 301 has it (the empty text included).
Fault StoresOnTheClosingSegment(uint32_t od) {
    return [od](Turn& t) -> std::vector<Emission> {
        const uint8_t command = t.request.sdo[0];
        if (t.number == 0 && command == 0x21)
            return {AnswerOf(SdoFrame{0x60, t.request.sdo[1], t.request.sdo[2], t.request.sdo[3]})};
        if (t.number == 1 && command == 0x0F) {
            t.peer.Drive().WriteText(od, "");
            return {AnswerOf(SdoFrame{0x20})};
        }
        return {AnswerOf(sim::AbortFrame(od, sim::abort_code::kCommandNotValid))};
    };
}

// ---- the rows ----

struct Step {
    std::function<std::string()> call;
    std::string expected;
    // The call ends within the link's answer wait and this much more.
    std::optional<std::chrono::milliseconds> within;
};

struct Row {
    std::string name;
    std::vector<Kind> links;
    std::function<void(sim::Drive&)> arrange;  // the drive before the fault
    Fault fault;
    std::vector<Step> steps;
    // What the drive holds and what it was sent, afterwards.
    std::function<void(ScriptedPeer&)> check;
    // The link is gone after the row (hung up): the two calls after it go over a new one.
    bool reopen = false;
};

const std::vector<Kind> kAll = {Kind::Serial, Kind::Pcan, Kind::Cxcan, Kind::Ble};
const std::vector<Kind> kByteLinks = {Kind::Serial, Kind::Ble};
const std::vector<Kind> kCan = {Kind::Pcan, Kind::Cxcan};

void HoldsBefore(sim::Drive& d) { d.WriteText(objects::kTestText, "before"); }

// The requests the drive saw, and that it still holds the text it had.
std::function<void(ScriptedPeer&)> SawAndKept(size_t requests) {
    return [requests](ScriptedPeer& p) {
        EXPECT_EQ(p.Requests().size(), requests) << "a segment went out after the failed one";
        EXPECT_EQ(p.Drive().ReadText(objects::kTestText), "before");
    };
}

const std::vector<Row>& Rows() {
    const std::string k21 = Letters(21);  // three segments
    const std::string k40k = Letters(40000);
    static const std::vector<Row> rows = {
        // Text writes: every segment's answer counts.
        {"TextWriteSegment2Aborted",
         kAll,
         HoldsBefore,
         At(2, AbortOf(objects::kTestText, 0x08000020)),
         {{[k21] { return WriteText(objects::kTestText, k21); }, Failed("0x08000020"), {}}},
         SawAndKept(3),
         false},
        {"TextWriteLastSegmentAborted",
         kAll,
         HoldsBefore,
         At(3, AbortOf(objects::kTestText, 0x08000020)),
         {{[k21] { return WriteText(objects::kTestText, k21); }, Failed("0x08000020"), {}}},
         SawAndKept(4),
         false},
        {"TextWriteSegmentWrongToggle",
         kAll,
         HoldsBefore,
         At(1, CommandInstead(0x30)),
         {{[k21] { return WriteText(objects::kTestText, k21); }, Failed("invalid function code\nfn 0 h-fn: 3"), {}}},
         SawAndKept(2),
         false},
        {"TextWriteSegmentUnknownCommand",
         kAll,
         HoldsBefore,
         At(2, CommandInstead(0x55)),
         {{[k21] { return WriteText(objects::kTestText, k21); }, Failed("invalid function code\nfn 10 h-fn: 5"), {}}},
         SawAndKept(3),
         false},
        // Another participant's request in the middle of a long write ends the drive's download.
        {"AbortInTheMiddleOf40kBWrite",
         kAll,
         HoldsBefore,
         At(3001, AbortOf(objects::kTestText, sim::abort_code::kCommandNotValid)),
         {{[k40k] { return WriteText(objects::kTestText, k40k); }, Failed("0x05040001"), {}}},
         SawAndKept(3002),
         false},
        {"EmptyTextWriteStoredByItsClosingSegment",
         kAll,
         HoldsBefore,
         StoresOnTheClosingSegment(objects::kTestText),
         {{[] { return WriteText(objects::kTestText, ""); }, Ok(), {}}},
         [](ScriptedPeer& p) {
             EXPECT_EQ(p.Drive().ReadText(objects::kTestText), "");
             ASSERT_EQ(p.Requests().size(), 2u);
             EXPECT_EQ(p.Requests()[1].sdo[0], 0x0F) << "the closing segment: no data, last";
         },
         false},
        // Text reads: an answer that is not this text's.
        {"LateOpeningAnswerOfOneTextReadMeetsTheNext",
         kAll,
         [](sim::Drive& d) { d.WriteText(objects::kTestText, Letters(300)); },
         [](Turn& t) -> std::vector<Emission> {
             if (t.number == 0) {
                 // Held back until the next request is out.
                 t.peer.held = AnswerOf(t.Honest().value());
                 return {};
             }
             std::vector<Emission> out;
             if (t.number == 1 && t.peer.held) out.push_back(*t.peer.held);
             for (Emission& e : HonestAnswer(t)) out.push_back(e);
             return out;
         },
         {{[] { return ReadText(objects::kHardwareVersion); }, Failed(kNoAnswer), {}},
          {[] { return ReadText(objects::kTestText); }, Failed("invalid address"), {}}},
         {},
         false},
        {"SecondDriveOnTheLineAnswersTheSegments",
         kByteLinks,
         {},
         [](Turn& t) { return IsUploadSegment(t.request) ? SecondDriveFirst(t) : HonestAnswer(t); },
         {{[] { return ReadText(objects::kDeviceName); }, Failed("invalid id"), {}}},
         {},
         false},
        {"SecondDriveOnTheLineAnswersTheOpening",
         kByteLinks,
         {},
         [](Turn& t) { return IsOpening(t.request) ? SecondDriveFirst(t) : HonestAnswer(t); },
         {{[] { return ReadText(objects::kDeviceName); }, Failed("invalid id"), {}}},
         {},
         false},
        // "Tarvel simulated servo drive" is 28 bytes: 25 announced, four segments bring 28.
        {"TextReadBringsMoreThanAnnounced",
         kAll,
         {},
         AnnouncedLengthOff(-3),
         {{[] { return ReadText(objects::kDeviceName); }, Failed("invalid text length"), {}}},
         {},
         false},
        // "SIM-HW 1.0" is 10 bytes: 20 announced, the last flag comes after 10.
        {"TextReadEndsBeforeTheAnnouncedLength",
         kAll,
         {},
         AnnouncedLengthOff(10),
         {{[] { return ReadText(objects::kHardwareVersion); }, Failed("invalid text length"), {}}},
         {},
         false},
        // CAN: no drive on the bus, only a frame with the answer's identifier that is no standard data frame.
        {"ExtendedFrameWithTheAnswersIdentifier",
         kCan,
         {},
         FrameOfAnotherKind(true, false),
         {{[] { return ReadInt(objects::kTestU16, "U16"); }, Failed(kNoAnswer), {}},
          {[] { return WriteInt(objects::kTestU16, "U16", 5); }, Failed(kNoAnswer), {}}},
         {},
         false},
        {"RemoteFrameWithTheAnswersIdentifier",
         kCan,
         {},
         FrameOfAnotherKind(false, true),
         {{[] { return ReadInt(objects::kTestU16, "U16"); }, Failed(kNoAnswer), {}},
          {[] { return WriteInt(objects::kTestU16, "U16", 5); }, Failed(kNoAnswer), {}}},
         {},
         false},
        // Every answer four times (on Bluetooth LE four notifications): the
        // copies never answer a later request.
        {"EveryAnswerFourTimes",
         kAll,
         [](sim::Drive& d) { d.WriteInt(objects::kTestU32, 1); },
         [](Turn& t) {
             std::vector<Emission> once = HonestAnswer(t);
             std::vector<Emission> out;
             for (int i = 0; i < 4; ++i) out.insert(out.end(), once.begin(), once.end());
             return out;
         },
         {{[] { return ReadInt(objects::kTestU32, "U32"); }, OkInt(1), {}},
          {[] { return WriteInt(objects::kTestU32, "U32", 2); }, Ok(), {}},
          {[] { return ReadInt(objects::kTestU32, "U32"); }, OkInt(2), {}},
          {[] { return WriteInt(objects::kTestU32, "U32", 3); }, Ok(), {}},
          {[] { return ReadInt(objects::kTestU32, "U32"); }, OkInt(3), {}}},
         {},
         false},
        // 9 bytes, 2 bytes, then one byte every 250 ms for 5 s: the call fails
        // within the answer wait and a second, not when the link falls silent.
        {"DribblingAnswer",
         kByteLinks,
         {},
         At(0,
            [](Turn& t) {
                const std::vector<uint8_t> frame = SerialBytes(AnswerOf(t.Honest().value()));
                std::vector<Emission> out(2);
                out[0].raw.assign(frame.begin(), frame.begin() + 9);
                out[1].raw = {frame[9], 0x00};
                out[1].pause = 50ms;  // a piece of its own on the line too
                for (int i = 0; i < 20; ++i) {
                    Emission byte;
                    byte.pause = 250ms;
                    byte.raw = {0x00};
                    out.push_back(byte);
                }
                return out;
            }),
         {{[] { return ReadInt(objects::kTestU16, "U16"); }, Failed("invalid data length"), 1800ms}},
         {},
         false},
        // The far end of the line closes while a call waits for its answer:
        // that call and every later one on the link says so.
        {"HangUpThenLaterCalls",
         {Kind::Serial},
         {},
         [](Turn& t) {
             t.peer.hang_up();
             return std::vector<Emission>{};
         },
         {{[] { return ReadInt(objects::kTestU16, "U16"); }, Failed(kHungUp), {}},
          {[] { return ReadInt(objects::kTestU16, "U16"); }, Failed(kHungUp), {}},
          {[] { return WriteText(objects::kTestText, "x"); }, Failed(kHungUp), {}}},
         {},
         true},
    };
    return rows;
}

struct Case {
    Kind kind;
    size_t row;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (size_t i = 0; i < Rows().size(); ++i) {
        for (Kind kind : Rows()[i].links) cases.push_back({kind, i});
    }
    return cases;
}

class MisbehavingDrive : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(Connect()); }
    void TearDown() override {
        EXPECT_EQ(Take(close_session()), Ok());
        peer.ClearFault();
        link.reset();
    }

    bool Connect() {
        std::string error;
        link = NewPeerLink(GetParam().kind, peer, error);
        EXPECT_NE(link, nullptr) << error;
        if (!link) return false;
        const std::string opened = link->Open();
        EXPECT_EQ(opened, Ok()) << LastError();
        return opened == Ok();
    }

    ScriptedPeer peer;
    std::unique_ptr<PeerLink> link;
};

TEST_P(MisbehavingDrive, ExactResultAndTheNextTwoCallsSucceed) {
    const Row& row = Rows()[GetParam().row];
    if (row.arrange) row.arrange(peer.Drive());
    peer.SetFault(row.fault);
    for (size_t i = 0; i < row.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = row.steps[i];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(step.call(), step.expected);
        const auto took = std::chrono::steady_clock::now() - start;
        if (step.within) {
            EXPECT_LT(took, link->AnswerWait() + *step.within);
        }
        // What the peer sent for this call has arrived before the next goes out.
        EXPECT_TRUE(link->Settle());
    }
    if (row.check) row.check(peer);
    peer.ClearFault();

    if (row.reopen) {
        EXPECT_EQ(Take(close_session()), Ok());
        link.reset();
        ASSERT_TRUE(Connect());
    }
    EXPECT_EQ(ReadInt(objects::kTestReadOnly, "U32"), OkInt(0x12345678));
    EXPECT_EQ(ReadText(objects::kHardwareVersion), OkText("SIM-HW 1.0"));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return NameOf(info.param.kind) + "_" + Rows()[info.param.row].name;
}

INSTANTIATE_TEST_SUITE_P(Rows, MisbehavingDrive, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace tarvel::misbehaving
