// What the calls refuse before they send anything: node numbers outside the
// link's field, object addresses beyond a 16-bit index and an 8-bit
// sub-index, negative profile values; and the order in which the checks
// decide. Over the scripted drive, through the C exports.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/session.h"
#include "link/client.h"
#include "link/handler/adapter.h"
#include "scripted_drive.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::testing {
namespace {

using Types = link::types::DataType;
using api::NodeField;

// Checks what the exports refuse before anything reaches the drive, and which check wins when
// several arguments are bad. SetUp fills a scripted drive but opens no session; each case opens
// one with the node field it needs, or runs without. The shared runner then compares a row's
// envelope, the transfers it caused and the error store. An empty transfer list is the proof that
// a refusal came in time.
const std::string kNodeByteOutOfRange = "node out of range, min 0, max 255";
const std::string kCanNodeOutOfRange = "node out of range, min 1, max 127";
const std::string kIndexOutOfRange = "index out of range, min 0x000000, max 0xFFFFFF";

constexpr int64_t kStatusword = 0x604100;
constexpr int64_t kResolution = 0x641003;

// The unit is fixed to null, so this fits only calls that return none; data goes in as raw JSON.
std::string Okay(const std::string& data = "null") {
    return R"({"ok":true,"data":)" + data + R"(,"unit":null,"error":null})";
}

// An empty sent list means that the call must be refused without a single transfer.
struct Row {
    const char* name;
    std::function<char*()> call;
    std::string want;            // the whole envelope
    std::vector<Transfer> sent;  // what reached the drive
};

class Ranges : public ::testing::Test {
protected:
    // Leaves out 0x100800, 0xFFFFFF and 0x000000: calls on the first are refused before they are
    // sent, and the other two are meant to be answered with an abort.
    void SetUp() override {
        drive.Set(0x604000, Types::kUnsigned16, 0);
        drive.Set(kStatusword, Types::kUnsigned16, 0x0237);
        drive.Set(0x607300, Types::kUnsigned16, 0);
        drive.Set(0x608100, Types::kUnsigned32, 0);
        drive.Set(0x608300, Types::kUnsigned32, 0);
        drive.Set(0x608400, Types::kUnsigned32, 0);
        drive.Set(0x2FFF00, Types::kUnsigned16, 0);
        drive.Set(0x607A00, Types::kInteger32, 0);
        drive.Set(kResolution, Types::kUnsigned32, 10000);
    }
    // Also right for a case that opened no session, and it runs before the drive member is
    // destroyed.
    void TearDown() override { api::clearSession(); }

    // A session whose link carries the node number in `field`.
    void Open(NodeField field) {
        auto adapter = link::handler::NewAdapter(drive.NewDriver());
        // The field decides which node numbers the client accepts; the drive and the adapter are
        // the same for both kinds.
        api::setSession(std::make_shared<api::Client>(std::make_unique<link::Client>(std::move(adapter)), field));
    }

    void Expect(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The log runs on over all rows and over several Expect calls in one case, so each row
            // looks only at what was added since this point.
            const size_t before = drive.Transfers().size();
            EXPECT_EQ(Take(row.call()), row.want);
            const auto all = drive.Transfers();
            EXPECT_EQ(std::vector<Transfer>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.sent);
            // The store holds the envelope's text, or nothing after a success.
            if (row.want.find(R"("ok":true)") != std::string::npos) {
                EXPECT_EQ(LastError(), "");
            } else {
                // The stored text must be the envelope's whole error field, because the closing
                // quote is part of the search.
                EXPECT_NE(row.want.find(R"("error":")" + LastError() + "\""), std::string::npos) << LastError();
            }
        }
    }

    ScriptedDrive drive;
};

TEST_F(Ranges, NodeByteOfSerialLinks) {
    Open(NodeField::kNodeByte);
    const std::string refused = Failed(kNodeByteOutOfRange);
    // One byte carries the node, so 0 and 255 are its ends. 257 is 0x101, whose low byte is 1: cut
    // to a byte it would address node 1. The set_cmd_q_max row passes 100, a valid value, so that
    // the node alone can be the reason for the refusal.
    Expect({
        {"node 0", [] { return read_statusword(0); }, Okay("567"), {R(kStatusword)}},
        {"node 255", [] { return read_statusword(255); }, Okay("567"), {R(kStatusword)}},
        {"read_int node 255", [] { return read_int(255, kStatusword, C("U16")); }, Okay("567"), {R(kStatusword)}},
        {"node 256", [] { return read_statusword(256); }, refused, {}},
        {"node 257 would reach node 1", [] { return read_statusword(257); }, refused, {}},
        {"node -1", [] { return read_statusword(-1); }, refused, {}},
        {"node INT_MIN", [] { return read_statusword(INT_MIN); }, refused, {}},
        {"node INT_MAX", [] { return read_statusword(INT_MAX); }, refused, {}},
        {"set call", [] { return set_controlword(256, 6); }, refused, {}},
        {"set call with a range of its own", [] { return set_cmd_q_max(-1, 100); }, refused, {}},
        {"converted write", [] { return set_profile_speed(300, 1); }, refused, {}},
        {"reboot", [] { return drive_reboot(256); }, refused, {}},
        {"read_int", [] { return read_int(256, kStatusword, C("U16")); }, refused, {}},
        {"write_int", [] { return write_int(-1, 0x604000, C("U16"), 6); }, refused, {}},
        {"read_string", [] { return read_string(257, 0x100800); }, refused, {}},
        {"write_string", [] { return write_string(256, 0x100800, C("x")); }, refused, {}},
    });
}

// On CAN the node number becomes the identifier 0x600 + node: outside 1 ... 127
// it lands on NMT, SYNC, heartbeats or LSS.
TEST_F(Ranges, SdoIdentifiersOfCanLinks) {
    Open(NodeField::kCanId);
    const std::string refused = Failed(kCanNodeOutOfRange);
    // The refused numbers, added to 0x600 (1536), give identifiers of other services: -1536 gives
    // 0x000, -1408 gives 0x080, 257 gives 0x701 and 485 gives 0x7E5. Node 0, valid as a node byte,
    // is refused here.
    Expect({
        {"node 1", [] { return read_statusword(1); }, Okay("567"), {R(kStatusword)}},
        {"node 127", [] { return read_int(127, kStatusword, C("U16")); }, Okay("567"), {R(kStatusword)}},
        {"node 0: no SDO server", [] { return read_statusword(0); }, refused, {}},
        {"node 128", [] { return read_statusword(128); }, refused, {}},
        {"node -1536: NMT", [] { return read_int(-1536, kStatusword, C("U16")); }, refused, {}},
        {"node -1408: SYNC", [] { return write_int(-1408, 0x604000, C("U16"), 0x80); }, refused, {}},
        {"node 257: heartbeat of node 1", [] { return set_controlword(257, 6); }, refused, {}},
        {"node 485: LSS", [] { return read_string(485, 0x100800); }, refused, {}},
        {"write_string", [] { return write_string(255, 0x100800, C("x")); }, refused, {}},
        {"motion read", [] { return read_pos_actual(200); }, refused, {}},
    });
}

TEST_F(Ranges, ObjectAddressFitsIndexAndSubIndex) {
    Open(NodeField::kNodeByte);
    const std::string refused = Failed(kIndexOutOfRange);
    // An address is index * 256 + sub-index, so 0x604100 means 0x6041:00 and three bytes are the
    // limit. 0x1604100 has the same low three bytes and would pass for that object if it were cut.
    // Both ends of the range are sent, and the abort that answers them shows that the drive, not
    // the check, refused.
    Expect({
        // Sent: the drive has no such object and aborts.
        {"0xFFFFFF", [] { return read_int(1, 0xFFFFFF, C("U8")); }, Failed("0x06020000"), {R(0xFFFFFF)}},
        {"0x000000", [] { return read_int(1, 0, C("U8")); }, Failed("0x06020000"), {R(0)}},
        {"0x1604100 would read 0x6041:00", [] { return read_int(1, 0x1604100, C("U16")); }, refused, {}},
        {"0x1000000", [] { return write_int(1, 0x1000000, C("U16"), 1); }, refused, {}},
        {"-1", [] { return read_int(1, -1, C("U16")); }, refused, {}},
        {"INT_MIN", [] { return write_int(1, INT_MIN, C("U16"), 1); }, refused, {}},
        {"read_string", [] { return read_string(1, -256); }, refused, {}},
        {"write_string", [] { return write_string(1, INT_MAX, C("x")); }, refused, {}},
    });
}

// A negative speed or ramp used to be written as a value near 2^32, the
// fastest profile the drive takes.
TEST_F(Ranges, ProfileValuesAreNotNegative) {
    Open(NodeField::kNodeByte);
    // Zero is allowed and still costs the resolution read before its write. A negative value is
    // refused ahead of that read, so nothing is sent. The target position keeps its sign: -90 *
    // 10000 / 360 = -2500.
    Expect({
        {"speed 0", [] { return set_profile_speed(1, 0); }, Okay(), {R(kResolution), W(0x608100, 0)}},
        {"acceleration 0", [] { return set_profile_acc(1, 0); }, Okay(), {R(kResolution), W(0x608300, 0)}},
        {"deceleration 0", [] { return set_profile_dec(1, 0); }, Okay(), {R(kResolution), W(0x608400, 0)}},
        {"speed -1", [] { return set_profile_speed(1, -1); }, Failed("profile speed must not be negative"), {}},
        {"speed INT_MIN",
         [] { return set_profile_speed(1, INT_MIN); },
         Failed("profile speed must not be negative"),
         {}},
        {"acceleration -1",
         [] { return set_profile_acc(1, -1); },
         Failed("profile acceleration must not be negative"),
         {}},
        {"deceleration -1",
         [] { return set_profile_dec(1, -1); },
         Failed("profile deceleration must not be negative"),
         {}},
        // Other calls keep their negative values.
        {"target -90 deg", [] { return set_target_position(1, -90); }, Okay(), {R(kResolution), W(0x607A00, -2500)}},
    });
}

// Pointers, then the session, then names, then ranges: the first that fails decides.
TEST_F(Ranges, ChecksDecideInOrder) {
    // No session is open yet. Each row carries a second or third bad argument, so the text shows
    // which check came first: the null pointer beats the missing session, which in turn beats the
    // node and the index.
    Expect({
        {"no session before the node",
         [] { return read_statusword(256); },
         Failed("no session, create port first"),
         {}},
        {"pointer before the session",
         [] { return read_int(256, -1, nullptr); },
         Failed("dataType pointer is null"),
         {}},
        {"no session before the index", [] { return read_string(1, -1); }, Failed("no session, create port first"), {}},
    });
    Open(NodeField::kCanId);
    // With a session open the later checks come into play. Type X, node 0 and index -1 are all
    // bad, and the name is reported. Node 128 would fit a node byte but not a CAN link, so it wins
    // over a q_max of 5000; with node 1 the same 5000 is refused for its own range.
    Expect({
        {"name before the node", [] { return read_int(0, -1, C("X")); }, Failed("invalid data type: X"), {}},
        {"node before the index", [] { return write_int(0, -1, C("U16"), 1); }, Failed(kCanNodeOutOfRange), {}},
        {"node before q_max", [] { return set_cmd_q_max(128, 5000); }, Failed(kCanNodeOutOfRange), {}},
        {"node before a negative speed", [] { return set_profile_speed(0, -1); }, Failed(kCanNodeOutOfRange), {}},
        {"q_max still checked",
         [] { return set_cmd_q_max(1, 5000); },
         Failed("q_max out of range, min 0, max 2048"),
         {}},
    });
}

}  // namespace
}  // namespace tarvel::testing
