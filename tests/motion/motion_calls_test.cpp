// The motion exports over a scripted drive: which objects each call reads
// and writes, in which order, the data and unit it returns, and where it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/error_store.h"
#include "api/session.h"
#include "link/client.h"
#include "link/handler/adapter.h"
#include "scripted_drive.h"
#include "tarvel/tarvel.h"

namespace tarvel::testing {
namespace {

using Types = link::types::DataType;

// Runs the exported motion calls against a scripted drive and checks three things per call: the
// returned JSON envelope, the ordered transfers the drive logged, and the text left in the error
// store. The fixture installs a global session whose link client and adapter sit on a driver made
// by the fixture's drive. Table rows name a call, the object values to set first and the expected
// outcome, and one runner takes them in order. Further cases cover aborted transfers, the wait
// after a restart and calls made with no session.
constexpr int kNode = 1;

// Takes the library's result text and releases it.
std::string Take(char* result) {
    // Copied before the release, because the text must not be read once free_string has run.
    std::string out = result;
    free_string(result);
    return out;
}

// Builds the whole success envelope. Data and unit go in as raw JSON, so a unit has to bring its
// own quotes, as in R"("deg")", while a number or null stands bare.
std::string Ok(const std::string& data = "null", const std::string& unit = "null") {
    return R"({"ok":true,"data":)" + data + R"(,"unit":)" + unit + R"(,"error":null})";
}

// The text is inserted without escaping, so it suits only messages free of quotes and backslashes.
std::string Failed(const std::string& text) {
    return R"({"ok":false,"data":null,"unit":null,"error":")" + text + R"("})";
}

std::string LastError() { return api::errorManager().GetError(); }

// A drive with every object of the motion calls defined, behind a session.
class MotionCalls : public ::testing::Test {
protected:
    // Sets the objects with the width and sign the calls expect, since a signed value such as -15
    // and an unsigned one such as 65535 must both come back unchanged. gtest builds a new fixture
    // for each case, so values and the transfer log start afresh.
    void SetUp() override {
        drive.Set(0x604000, Types::kUnsigned16, 0);
        // 0x0237 is 567, the number the statusword cases look for.
        drive.Set(0x604100, Types::kUnsigned16, 0x0237);
        drive.Set(0x606000, Types::kInteger8, 1);
        drive.Set(0x606300, Types::kInteger32, 2500);
        drive.Set(0x606C00, Types::kInteger32, 100000);
        drive.Set(0x607300, Types::kUnsigned16, 0);
        drive.Set(0x607A00, Types::kInteger32, 0);
        drive.Set(0x607D01, Types::kInteger32, -15000);
        drive.Set(0x608100, Types::kUnsigned32, 0);
        drive.Set(0x608300, Types::kUnsigned32, 0);
        drive.Set(0x608400, Types::kUnsigned32, 0);
        drive.Set(0x60F901, Types::kUnsigned16, 0);
        drive.Set(0x60F902, Types::kUnsigned16, 0);
        drive.Set(0x60F907, Types::kUnsigned16, 0);
        drive.Set(0x60FB01, Types::kInteger16, 0);
        drive.Set(0x60FB13, Types::kInteger32, -3999);
        drive.Set(0x2FF018, Types::kInteger16, -15);
        drive.Set(0x641003, Types::kUnsigned32, 10000);
        drive.Set(0x64100F, Types::kUnsigned16, 100);
        drive.Set(0x651003, Types::kUnsigned16, 125);
        auto adapter = link::handler::NewAdapter(drive.NewDriver());
        // Ownership runs downwards: the session shares the API client, which owns the link client,
        // which owns the adapter around the drive's driver.
        api::setSession(std::make_shared<api::Client>(std::make_unique<link::Client>(std::move(adapter))));
    }
    // Runs before the fixture's members are destroyed, so the global session is gone before the
    // drive its driver came from.
    void TearDown() override { api::clearSession(); }

    ScriptedDrive drive;
};

constexpr int64_t R_ = 0x641003;  // encoder resolution
constexpr int64_t K_ = 0x64100F;  // torque coefficient
constexpr int64_t M_ = 0x651003;  // maximum current

// One call with its expected envelope and transfers. A row with empty drive_values sees whatever
// SetUp or an earlier row left in the objects, so a row whose result depends on an object should
// set it.
struct CallRow {
    const char* name;
    std::function<char*()> call;
    std::vector<std::pair<int64_t, int64_t>> drive_values;  // object values set before the call
    std::string want;
    std::vector<Transfer> transfers;
};

// Runs the rows in order over one drive and one session. The expectations do not stop the loop, so
// a wrong row is reported and the next ones still run.
void RunRows(ScriptedDrive& drive, const std::vector<CallRow>& rows) {
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The drive's log grows across rows; remembering its length lets each row be compared with
        // its own transfers alone.
        const size_t before = drive.Transfers().size();
        for (const auto& [od, value] : row.drive_values) drive.SetValue(od, value);
        EXPECT_EQ(Take(row.call()), row.want);
        auto all = drive.Transfers();
        std::vector<Transfer> made(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // Compares the order as well as the contents, so swapped reads, a missing write or an
        // extra transfer fail the row.
        EXPECT_EQ(made, row.transfers);
        // The store holds the envelope's error text, or nothing after a success.
        const std::string stored = LastError();
        // The expected envelope tells success from failure. A stale error left by an earlier call
        // would fail the empty check here.
        if (row.want.find(R"("ok":true)") != std::string::npos) {
            EXPECT_EQ(stored, "");
        } else {
            // Checked separately, because an empty store would otherwise compare against an empty
            // error field instead of the expected text.
            EXPECT_NE(stored, "");
            EXPECT_NE(row.want.find(R"("error":")" + stored + "\""), std::string::npos) << stored;
        }
    }
}

TEST_F(MotionCalls, ReadsConvertAndReturnUnits) {
    // The integer scalings cut toward zero: damping -15000 / 10000 is -1.5 and reads -1, stiffness
    // -3999 / 1000 reads -3, iq -15 / 10 reads -1 and a maximum current of 125 / 10 reads 12.
    // Position and speed fetch the measured value first and the encoder resolution second, and
    // torque likewise reads the current before its coefficient.
    RunRows(drive,
            {
                {"encoder resolution", [] { return read_encoder_ppr(kNode); }, {}, Ok("10000"), {R(R_)}},
                {"encoder resolution above 2^31",
                 [] { return read_encoder_ppr(kNode); },
                 {{R_, 4294967295}},
                 Ok("4294967295"),
                 {R(R_)}},
                {"position 90 deg",
                 [] { return read_pos_actual(kNode); },
                 {{0x606300, 2500}, {R_, 10000}},
                 Ok("90", R"("deg")"),
                 {R(0x606300), R(R_)}},
                {"position -0.36 truncates",
                 [] { return read_pos_actual(kNode); },
                 {{0x606300, -1}, {R_, 1000}},
                 Ok("0", R"("deg")"),
                 {R(0x606300), R(R_)}},
                {"speed 6 deg/s",
                 [] { return read_speed_real(kNode); },
                 {{0x606C00, 512}, {R_, 1875}},
                 Ok("6", R"("deg/s")"),
                 {R(0x606C00), R(R_)}},
                {"speed 219.7 truncates",
                 [] { return read_speed_real(kNode); },
                 {{0x606C00, 100000}, {R_, 10000}},
                 Ok("219", R"("deg/s")"),
                 {R(0x606C00), R(R_)}},
                {"torque divides iq first",
                 [] { return read_torque(kNode); },
                 {{0x2FF018, 19}, {K_, 100}},
                 Ok("1", R"("Nm")"),
                 {R(0x2FF018), R(K_)}},
                {"negative torque",
                 [] { return read_torque(kNode); },
                 {{0x2FF018, -15}, {K_, 150}},
                 Ok("-1", R"("Nm")"),
                 {R(0x2FF018), R(K_)}},
                {"torque coefficient",
                 [] { return read_torque_coefficient(kNode); },
                 {{K_, 150}},
                 Ok("150", R"("Nm/Arms*100")"),
                 {R(K_)}},
                {"damping",
                 [] { return read_damping(kNode); },
                 {{0x607D01, -15000}},
                 Ok("-1", R"("kg*m^2/deg/s")"),
                 {R(0x607D01)}},
                {"stiffness -3999 div 1000",
                 [] { return read_stiffness(kNode); },
                 {{0x60FB13, -3999}},
                 Ok("-3", R"("kg*m^2/deg/s^2")"),
                 {R(0x60FB13)}},
                {"operation mode",
                 [] { return read_operation_mode_buffer(kNode); },
                 {{0x606000, -3}},
                 Ok("-3"),
                 {R(0x606000)}},
                {"statusword unchanged",
                 [] { return read_statusword(kNode); },
                 {{0x604100, 0xFFFF}},
                 Ok("65535"),
                 {R(0x604100)}},
                {"iq", [] { return read_iq(kNode); }, {{0x2FF018, -15}}, Ok("-1", R"("Arms")"), {R(0x2FF018)}},
                {"max current", [] { return read_max_current(kNode); }, {{M_, 125}}, Ok("12", R"("AP")"), {R(M_)}},
            });
}

TEST_F(MotionCalls, WritesScaleAndConvert) {
    RunRows(drive,
            {
                {"operation mode", [] { return set_operation_mode(kNode, 1); }, {}, Ok(), {W(0x606000, 1)}},
                {"negative operation mode", [] { return set_operation_mode(kNode, -1); }, {}, Ok(), {W(0x606000, -1)}},
                {"controlword", [] { return set_controlword(kNode, 0x0F); }, {}, Ok(), {W(0x604000, 0x0F)}},
                {"position gain", [] { return set_position_p(kNode, -5); }, {}, Ok(), {W(0x60FB01, -5)}},
                {"speed gain", [] { return set_speed_p(kNode, 700); }, {}, Ok(), {W(0x60F901, 700)}},
                {"speed integral writes :02 then :07",
                 [] { return set_speed_i(kNode, 300); },
                 {},
                 Ok(),
                 {W(0x60F902, 300), W(0x60F907, 300)}},
                {"stiffness x 1000", [] { return set_stiffness(kNode, -3); }, {}, Ok(), {W(0x60FB13, -3000)}},
                {"damping x 10000", [] { return set_damping(kNode, 7); }, {}, Ok(), {W(0x607D01, 70000)}},
                {"q_max 2048", [] { return set_cmd_q_max(kNode, 2048); }, {}, Ok(), {W(0x607300, 2048)}},
                {"q_max 0", [] { return set_cmd_q_max(kNode, 0); }, {}, Ok(), {W(0x607300, 0)}},
                {"target 90 deg",
                 [] { return set_target_position(kNode, 90); },
                 {{R_, 10000}},
                 Ok(),
                 {R(R_), W(0x607A00, 2500)}},
                {"target 1 deg of 1000",
                 [] { return set_target_position(kNode, 1); },
                 {{R_, 1000}},
                 Ok(),
                 {R(R_), W(0x607A00, 3)}},
                {"target -1 deg of 1000",
                 [] { return set_target_position(kNode, -1); },
                 {{R_, 1000}},
                 Ok(),
                 {R(R_), W(0x607A00, -3)}},
                {"target half rounds away",
                 [] { return set_target_position(kNode, 1); },
                 {{R_, 180}},
                 Ok(),
                 {R(R_), W(0x607A00, 1)}},
                {"target negative half rounds away",
                 [] { return set_target_position(kNode, -1); },
                 {{R_, 180}},
                 Ok(),
                 {R(R_), W(0x607A00, -1)}},
                {"target -180 deg of 2^32 - 1 is the smallest I32",
                 [] { return set_target_position(kNode, -180); },
                 {{R_, 4294967295}},
                 Ok(),
                 {R(R_), W(0x607A00, INT32_MIN)}},
                {"target 2^31 - 1 deg of 360 is the largest I32",
                 [] { return set_target_position(kNode, INT32_MAX); },
                 {{R_, 360}},
                 Ok(),
                 {R(R_), W(0x607A00, INT32_MAX)}},
                {"max torque 4 Nm",
                 [] { return set_max_torque(kNode, 4); },
                 {{K_, 100}, {M_, 100}},
                 Ok(),
                 {R(K_), R(M_), W(0x607300, 410)}},
                {"profile speed",
                 [] { return set_profile_speed(kNode, 360); },
                 {{R_, 10000}},
                 Ok(),
                 {R(R_), W(0x608100, 163840)}},
                {"profile acceleration",
                 [] { return set_profile_acc(kNode, 1); },
                 {{R_, 10000}},
                 Ok(),
                 {R(R_), W(0x608300, 58982)}},
                {"profile deceleration",
                 [] { return set_profile_dec(kNode, 1); },
                 {{R_, 10000}},
                 Ok(),
                 {R(R_), W(0x608400, 58982)}},
            });
}

// A conversion without a finite, representable value fails after the reads
// and writes nothing; the store holds the envelope's text.
TEST_F(MotionCalls, NoRepresentableValueWritesNothing) {
    RunRows(drive, {
                       {"position with R = 0",
                        [] { return read_pos_actual(kNode); },
                        {{R_, 0}},
                        Failed("encoder resolution is 0"),
                        {R(0x606300), R(R_)}},
                       {"speed with R = 0",
                        [] { return read_speed_real(kNode); },
                        {{R_, 0}},
                        Failed("encoder resolution is 0"),
                        {R(0x606C00), R(R_)}},
                       {"max torque, K = 0",
                        [] { return set_max_torque(kNode, 4); },
                        {{K_, 0}, {M_, 100}},
                        Failed("torque coefficient is 0"),
                        {R(K_), R(M_)}},
                       {"max torque, M = 9",
                        [] { return set_max_torque(kNode, 4); },
                        {{K_, 100}, {M_, 9}},
                        Failed("maximum current is below 1 AP"),
                        {R(K_), R(M_)}},
                       {"max torque, negative",
                        [] { return set_max_torque(kNode, -4); },
                        {{K_, 100}, {M_, 100}},
                        Failed("torque must not be negative"),
                        {R(K_), R(M_)}},
                       {"max torque beyond 32 bits",
                        [] { return set_max_torque(kNode, INT32_MAX); },
                        {{K_, 1}, {M_, 10}},
                        Failed("torque limit out of range"),
                        {R(K_), R(M_)}},
                       // Increments beyond the 32-bit target would reach the drive wrapped.
                       {"target 180 deg of 2^32 - 1 rounds to 2^31",
                        [] { return set_target_position(kNode, 180); },
                        {{R_, 4294967295}},
                        Failed("target position out of range"),
                        {R(R_)}},
                       {"target 2^31 - 1 deg of 10000",
                        [] { return set_target_position(kNode, INT32_MAX); },
                        {{R_, 10000}},
                        Failed("target position out of range"),
                        {R(R_)}},
                       {"target -2^31 deg of 361",
                        [] { return set_target_position(kNode, INT32_MIN); },
                        {{R_, 361}},
                        Failed("target position out of range"),
                        {R(R_)}},
                       {"acceleration beyond 64 bits",
                        [] { return set_profile_acc(kNode, INT32_MAX); },
                        {{R_, 4294967295}},
                        Failed("profile acceleration out of range"),
                        {R(R_)}},
                       {"deceleration beyond 64 bits",
                        [] { return set_profile_dec(kNode, INT32_MAX); },
                        {{R_, 4294967295}},
                        Failed("profile deceleration out of range"),
                        {R(R_)}},
                   });
    EXPECT_EQ(LastError(), "profile deceleration out of range");
    EXPECT_TRUE(drive.Writes().empty());
}

TEST_F(MotionCalls, QMaxOutOfRangeSendsNothing) {
    // 2049 and -1 are the nearest values outside the range; the write cases above show that its
    // ends, 0 and 2048, are accepted.
    for (int value : {2049, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Take(set_cmd_q_max(kNode, value)), Failed("q_max out of range, min 0, max 2048"));
        EXPECT_EQ(LastError(), "q_max out of range, min 0, max 2048");
    }
    // The range is checked before anything is sent, unlike the torque limit, which reads its two
    // objects first.
    EXPECT_TRUE(drive.Transfers().empty());
}

// The first failed transfer ends the call with its text; later ones are not made.
TEST_F(MotionCalls, StopsAtFirstFailedTransfer) {
    // Names the object whose transfer the drive aborts. The aborted transfer itself belongs in the
    // expected list, because the drive logs the request it refuses.
    struct Row {
        const char* name;
        int64_t aborting;
        std::function<char*()> call;
        std::vector<Transfer> transfers;
    } rows[] = {
        {"position: first read fails", 0x606300, [] { return read_pos_actual(kNode); }, {R(0x606300)}},
        {"position: second read fails", R_, [] { return read_pos_actual(kNode); }, {R(0x606300), R(R_)}},
        {"torque: coefficient fails", K_, [] { return read_torque(kNode); }, {R(0x2FF018), R(K_)}},
        {"speed_i: first write fails", 0x60F902, [] { return set_speed_i(kNode, 300); }, {W(0x60F902, 300)}},
        {"speed_i: second write fails",
         0x60F907,
         [] { return set_speed_i(kNode, 300); },
         {W(0x60F902, 300), W(0x60F907, 300)}},
        {"target: resolution read fails", R_, [] { return set_target_position(kNode, 90); }, {R(R_)}},
        {"max torque: K fails", K_, [] { return set_max_torque(kNode, 4); }, {R(K_)}},
        {"max torque: M fails", M_, [] { return set_max_torque(kNode, 4); }, {R(K_), R(M_)}},
        {"max torque: write fails",
         0x607300,
         [] { return set_max_torque(kNode, 4); },
         {R(K_), R(M_), W(0x607300, 410)}},
        {"profile speed: write fails",
         0x608100,
         [] { return set_profile_speed(kNode, 360); },
         {R(R_), W(0x608100, 163840)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new drive for each row keeps one row's abort from reaching the next and lets the whole
        // log be compared without an offset.
        ScriptedDrive fresh;
        fresh.Set(0x606300, Types::kInteger32, 0);
        fresh.Set(0x2FF018, Types::kInteger16, 0);
        fresh.Set(0x60F902, Types::kUnsigned16, 0);
        fresh.Set(0x60F907, Types::kUnsigned16, 0);
        fresh.Set(0x607A00, Types::kInteger32, 0);
        fresh.Set(0x607300, Types::kUnsigned16, 0);
        fresh.Set(0x608100, Types::kUnsigned32, 0);
        // The resolution, coefficient and maximum current must be these values for the write rows
        // to hold: they give the 410 and 163840 that the drive is sent before it aborts.
        fresh.Set(R_, Types::kUnsigned32, 10000);
        fresh.Set(K_, Types::kUnsigned16, 100);
        fresh.Set(M_, Types::kUnsigned16, 100);
        // The code comes back as the error text, in hexadecimal with its leading zero kept:
        // "0x06090011".
        fresh.Abort(row.aborting, 0x06090011);
        auto adapter = link::handler::NewAdapter(fresh.NewDriver());
        // Replaces the session SetUp installed over the fixture's own drive, so the calls of this
        // row reach the new one.
        api::setSession(std::make_shared<api::Client>(std::make_unique<link::Client>(std::move(adapter))));
        EXPECT_EQ(Take(row.call()), Failed("0x06090011"));
        EXPECT_EQ(LastError(), "0x06090011");
        EXPECT_EQ(fresh.Transfers(), row.transfers);
        // Done inside the loop, so that no session keeps a driver made from this drive after the
        // drive goes out of scope at the end of the row.
        api::clearSession();
    }
}

TEST_F(MotionCalls, SuccessAfterFailureEmptiesTheStore) {
    // Refused for its range before any transfer, which is enough to fill the store; the read that
    // follows must then empty it, not merely leave it alone.
    EXPECT_EQ(Take(set_cmd_q_max(kNode, -1)), Failed("q_max out of range, min 0, max 2048"));
    EXPECT_EQ(Take(read_statusword(kNode)), Ok("567"));
    EXPECT_EQ(LastError(), "");
}

TEST_F(MotionCalls, RebootWritesTheCommandAndWaits) {
    // SetUp does not define the restart object, so this case adds it before the call.
    drive.Set(0x2FFF00, Types::kUnsigned16, 0);
    // A steady clock, because a change of the system time during the wait would distort a wall
    // clock's difference.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Take(drive_reboot(kNode)), Ok());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // One write and nothing after it: the wait does not poll the drive.
    EXPECT_EQ(drive.Transfers(), (std::vector<Transfer>{W(0x2FFF00, 0xAA55)}));
    // The handler waits about 2 seconds after the drive accepted the restart.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    // A loose upper bound, wide enough for a busy machine, that still catches a wait of a quite
    // different length.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST_F(MotionCalls, NodeNumberReachesTheFrame) {
    // The scripted drive answers with the request's node byte, so node 5 works too.
    EXPECT_EQ(Take(read_statusword(5)), Ok("567"));
}

// Without a session every call fails with the same text, and sends nothing.
TEST(MotionCallsWithoutSession, FailWithNoSession) {
    // This case has no fixture, so it clears the global session itself and does not rely on the
    // cases run before it.
    api::clearSession();
    // The arguments matter little, since the missing session is reported before they are judged: a
    // q_max of 4096 lies above the limit of 2048 and still gives the session's text.
    const std::vector<std::function<char*()>> calls = {
        [] { return read_encoder_ppr(kNode); },
        [] { return read_pos_actual(kNode); },
        [] { return read_speed_real(kNode); },
        [] { return read_torque(kNode); },
        [] { return set_operation_mode(kNode, 1); },
        [] { return set_controlword(kNode, 6); },
        [] { return set_target_position(kNode, 90); },
        [] { return set_position_p(kNode, 1); },
        [] { return set_speed_p(kNode, 1); },
        [] { return set_speed_i(kNode, 1); },
        [] { return drive_reboot(kNode); },
        [] { return read_torque_coefficient(kNode); },
        [] { return set_stiffness(kNode, 1); },
        [] { return set_damping(kNode, 1); },
        [] { return read_damping(kNode); },
        [] { return read_stiffness(kNode); },
        [] { return read_operation_mode_buffer(kNode); },
        [] { return read_statusword(kNode); },
        [] { return read_iq(kNode); },
        [] { return set_cmd_q_max(kNode, 4096); },
        [] { return read_max_current(kNode); },
        [] { return set_max_torque(kNode, 4); },
        [] { return set_profile_speed(kNode, 1); },
        [] { return set_profile_acc(kNode, 1); },
        [] { return set_profile_dec(kNode, 1); },
    };
    // Stops the case when the list changes length, so a call added or removed here needs this
    // number changed too.
    ASSERT_EQ(calls.size(), 25u);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // All the calls leave the same text, so without this a call that stored nothing would pass
        // on its predecessor's error.
        api::errorManager().ClearError();
        EXPECT_EQ(Take(calls[i]()), Failed("no session, create port first"));
        EXPECT_EQ(LastError(), "no session, create port first");
    }
}

}  // namespace
}  // namespace tarvel::testing
