// The PCAN binding over a scripted PCAN-Basic.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "driver/pcan/binding.h"
#include "fake_basic.h"
#include "log_capture.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;

// Checks how the binding turns configurations and vendor statuses into calls, errors and log
// records. Tests script the fake's statuses and values, call the binding, then compare the
// recorded calls, the results and the captured log. Opening comes first where a test depends on
// the retry setting, because that setting is taken from the configuration given to Open. Tables
// with several cases build a new fake and binding per row where state would otherwise carry over.
constexpr TPCANHandle kChannel = PCAN_USBBUS1;

struct PcanBinding : ::testing::Test {
    // Held by both the fixture and the binding, so a test can change the script after the binding
    // is built. Members are initialised in order, so this one must stay above lib.
    std::shared_ptr<FakeBasic> basic = std::make_shared<FakeBasic>();
    std::shared_ptr<PCanLibStatic> lib = std::make_shared<PCanLibStatic>(basic, "/tmp/x/PCANBasic.dll");

    // The timeout defaults to zero, with which the binding does not retry on bus errors.
    std::shared_ptr<const Config> config(int64_t baud, std::chrono::nanoseconds timeout = 0ns) {
        return std::make_shared<const Config>(Config{kChannel, baud, timeout});
    }
};

TEST(PcanNormalizeBaudrate, MapsRatesAndPassesCodesThrough) {
    // Known rates are matched before codes: 50000 would fit in 16 bits but becomes 0x472F. Other
    // values keep their low 16 bits, so 65535 stays 0xFFFF and -1 becomes 0xFFFF, both without a
    // warning. Values above 65535 that are no known rate are cut with a warning: 800000 is 0xC3500
    // and leaves 0x3500, and 65536 leaves 0.
    const struct {
        int64_t in;
        TPCANBaudrate out;
        bool warns;
    } rows[] = {
        {50000, 0x472F, false},  {0x001C, 0x001C, false},  {125000, 0x031C, false}, {250000, 0x011C, false},
        {500000, 0x001C, false}, {1000000, 0x0014, false}, {65535, 0xFFFF, false},  {0, 0, false},
        {-1, 0xFFFF, false},     {800000, 0x3500, true},   {65536, 0x0000, true},
    };
    for (const auto& row : rows) {
        // A new capture per row keeps the warning count from including earlier rows.
        LogCapture logs;
        EXPECT_EQ(normalizeBaudrate(row.in), row.out) << row.in;
        auto warned = logs.WithMessage("unknown baudrate in bit/s, passing through");
        ASSERT_EQ(warned.size(), row.warns ? 1u : 0u) << row.in;
        if (row.warns) {
            EXPECT_EQ(AttrOf(warned[0], "baudrate_bps"), std::to_string(row.in));
        }
    }
}

TEST_F(PcanBinding, InitialisesTheChannelWithTheCodeAndSwitchesAutoResetOn) {
    auto opened = lib->Open(config(500000));
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    // Open hands back the binding itself, not a second object.
    EXPECT_EQ(opened->get(), lib.get());
    // The whole list is compared, so an added, missing or reordered call fails the test. The
    // condition is read before initialising because it can change the bit rate; 81 is 0x51 and 28
    // is 0x001C.
    EXPECT_EQ(basic->calls,
              (std::vector<std::string>{"GetValue 13 4", "Initialize 81 28 0 0 0", "SetValue 7 4", "Reset"}));
    EXPECT_EQ(basic->setvalue_parameter, PCAN_BUSOFF_AUTORESET);
    EXPECT_EQ(basic->setvalue_value, PCAN_PARAMETER_ON);
}

TEST_F(PcanBinding, ReusesTheBitRateOfPcanView) {
    basic->condition = PCAN_CHANNEL_PCANVIEW;
    basic->btr = PCAN_BAUD_250K;
    LogCapture logs;
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    // The rate already in use wins over the 500000 that was asked for.
    EXPECT_EQ(basic->initialized_btr, PCAN_BAUD_250K);
    EXPECT_EQ(logs.Count("PCAN-View is already connected, will use same bitrate"), 1u);
    auto got = logs.WithMessage("got existing bitrate from PCAN-View");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(AttrOf(got[0], "baudrate_btr"), std::to_string(0x011C));
}

TEST_F(PcanBinding, PcanViewWithoutUsableBitRateKeepsTheRequestedCode) {
    // Two ways to get no usable rate: the call succeeds but yields 0, logged with "null" as the
    // error, or the call fails although the buffer holds a plausible 0x011C. The second row shows
    // that the status is checked before the value.
    const struct {
        const char* name;
        TPCANStatus btr_status;
        uint16_t btr;
        const char* err;
    } rows[] = {
        {"rate read as 0", PCAN_ERROR_OK, 0, "null"},
        {"rate unreadable", 0x4000, 0x011C, "CAN_GetValue(PCAN_BITRATE_INFO_BTR) failed: illegal parameter"},
    };
    for (const auto& row : rows) {
        auto b = std::make_shared<FakeBasic>();
        b->condition = PCAN_CHANNEL_PCANVIEW;
        b->btr_status = row.btr_status;
        b->btr = row.btr;
        b->texts[0x4000] = "illegal parameter";
        auto l = std::make_shared<PCanLibStatic>(b, "p");
        LogCapture logs;
        ASSERT_TRUE(l->Open(config(125000)).ok()) << row.name;
        // The fallback is the normalised code for 125000, not the raw number.
        EXPECT_EQ(b->initialized_btr, PCAN_BAUD_125K) << row.name;
        auto warned = logs.WithMessage("failed to get existing bitrate, using provided bitrate");
        ASSERT_EQ(warned.size(), 1u) << row.name;
        EXPECT_EQ(AttrOf(warned[0], "err"), row.err) << row.name;
        EXPECT_EQ(AttrOf(warned[0], "provided_baudrate_input"), "125000") << row.name;
        EXPECT_EQ(AttrOf(warned[0], "btr"), std::to_string(PCAN_BAUD_125K)) << row.name;
        // The success message must not appear next to the warning.
        EXPECT_EQ(logs.Count("got existing bitrate from PCAN-View"), 0u) << row.name;
    }
}

TEST_F(PcanBinding, UnreadableConditionInitialisesAsAskedWithoutLogging) {
    basic->condition_status = 0x4000;
    basic->condition = PCAN_CHANNEL_PCANVIEW;  // not to be believed
    LogCapture logs;
    ASSERT_TRUE(lib->Open(config(250000)).ok());
    EXPECT_EQ(basic->initialized_btr, PCAN_BAUD_250K);
    // Total covers all messages, so even a debug record about the unreadable condition would fail
    // here.
    EXPECT_EQ(logs.Total(), 0u);
}

TEST_F(PcanBinding, RefusedInitialisationFailsWithTheVendorText) {
    // Of the scripted statuses only this one makes Open fail; refusals of the later steps are
    // tolerated, as the next test shows.
    basic->initialize_status = 0x1400;
    basic->texts[0x1400] = "The hardware is not present";
    auto opened = lib->Open(config(500000));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().Message(), "CAN_Initialize failed: The hardware is not present");
}

TEST_F(PcanBinding, RefusedAutoResetAndResetOnlyWarn) {
    basic->setvalue_status = 0x4000;
    basic->reset_status = 0x4000;
    basic->texts[0x4000] = "bad";
    LogCapture logs;
    // Open succeeds although both steps after initialising are refused. Each leaves its own
    // warning, so the failed auto-reset does not keep the reset from being tried.
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    auto autoreset = logs.WithMessage("failed to set busoff autoreset");
    auto reset = logs.WithMessage("failed to reset channel");
    ASSERT_EQ(autoreset.size(), 1u);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(AttrOf(autoreset[0], "err"), "CAN_SetValue(PCAN_BUSOFF_AUTORESET) failed: bad");
    EXPECT_EQ(AttrOf(reset[0], "err"), "CAN_Reset failed: bad");
}

TEST_F(PcanBinding, RetryFollowsTheLatestConfig) {
    // The limit is exclusive: 20 ms does not allow retries and 21 ms does. The same binding is
    // opened three times, and the last step shows that the setting can also go back to off.
    ASSERT_TRUE(lib->Open(config(500000, 20ms)).ok());
    EXPECT_FALSE(lib->NeedRetryOnBusError());
    ASSERT_TRUE(lib->Open(config(500000, 21ms)).ok());
    EXPECT_TRUE(lib->NeedRetryOnBusError());
    ASSERT_TRUE(lib->Open(config(500000, 0ns)).ok());
    EXPECT_FALSE(lib->NeedRetryOnBusError());
}

TEST_F(PcanBinding, ReadDeliversAFrameOrNothing) {
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    TPCANMsg msg{0x581, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
    basic->reads.push_back({PCAN_ERROR_OK, msg});
    // An explicit empty-queue status is no error: the result has neither message nor error, which
    // callers read as "nothing yet".
    basic->reads.push_back({PCAN_ERROR_QRCVEMPTY, {}});
    ReadResult first = lib->Read(kChannel);
    ASSERT_FALSE(first.error);
    ASSERT_TRUE(first.message && first.timestamp);
    EXPECT_EQ(first.message->ID, 0x581u);
    EXPECT_EQ(first.message->DATA[7], 8);
    // The fake's fixed time shows that the timestamp is passed on and not made up by the binding.
    EXPECT_EQ(first.timestamp->millis, 1234u);
    ReadResult second = lib->Read(kChannel);
    EXPECT_FALSE(second.error);
    EXPECT_FALSE(second.message);
}

TEST_F(PcanBinding, BusErrorsAreRecoveredOnlyWhenRetriesAreAllowed) {
    const struct {
        TPCANStatus status;
        std::chrono::nanoseconds timeout;
        bool recovered;
    } rows[] = {
        {PCAN_ERROR_BUSOFF, 0ns, false},
        {PCAN_ERROR_BUSHEAVY, 0ns, false},
        {PCAN_ERROR_BUSOFF, 20ms, false},
        {PCAN_ERROR_BUSOFF, 50ms, true},
        {PCAN_ERROR_BUSHEAVY, 50ms, true},
        // A status of several flags is compared as a whole.
        {PCAN_ERROR_BUSOFF | PCAN_ERROR_BUSHEAVY, 50ms, false},
    };
    for (const auto& row : rows) {
        auto b = std::make_shared<FakeBasic>();
        b->texts[PCAN_ERROR_BUSOFF] = "bus off";
        b->texts[PCAN_ERROR_BUSHEAVY] = "bus heavy";
        b->texts[PCAN_ERROR_BUSOFF | PCAN_ERROR_BUSHEAVY] = "both";
        auto l = std::make_shared<PCanLibStatic>(b, "p");
        ASSERT_TRUE(l->Open(config(500000, row.timeout)).ok());
        const int resets_before = b->resets;
        b->reads.push_back({row.status, {}});
        LogCapture logs;
        ReadResult r = l->Read(kChannel);
        EXPECT_FALSE(r.message);
        EXPECT_EQ(r.recovered, row.recovered);
        auto warned = logs.WithMessage("bus error detected, attempting recovery");
        if (row.recovered) {
            EXPECT_FALSE(r.error) << r.error.Message();
            ASSERT_EQ(warned.size(), 1u);
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", row.status);
            EXPECT_EQ(AttrOf(warned[0], "error_code"), code);
            EXPECT_EQ(AttrOf(warned[0], "error_text"), b->texts[row.status]);
            EXPECT_EQ(b->resets, resets_before + 1);
        } else {
            ASSERT_TRUE(r.error) << row.status;
            EXPECT_EQ(r.error.Message(), "CAN_Read failed: " + b->texts[row.status]);
            EXPECT_TRUE(warned.empty());
            EXPECT_EQ(b->resets, resets_before);
        }
    }
}

TEST_F(PcanBinding, FailedResetDuringRecoveryWarnsAgainAndStillReportsNothing) {
    ASSERT_TRUE(lib->Open(config(500000, 50ms)).ok());
    basic->reset_status = 0x4000;
    basic->texts[0x4000] = "illegal";
    basic->reads.push_back({PCAN_ERROR_BUSOFF, {}});
    LogCapture logs;
    ReadResult r = lib->Read(kChannel);
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(r.message);
    EXPECT_TRUE(r.recovered);
    auto second = logs.WithMessage("failed to reset channel during bus error recovery");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(AttrOf(second[0], "err"), "CAN_Reset failed: illegal");
}

TEST_F(PcanBinding, ErrorTextFallsBackToTheStatusNumber) {
    // No text is scripted yet, so the fake refuses the lookup and the number is used, in hex
    // without padding.
    EXPECT_EQ(lib->ErrorText(0x4000000), "PCAN error 0x4000000");
    EXPECT_EQ(lib->ErrorText(0x1C), "PCAN error 0x1C");
    basic->texts[0x20] = "Receive queue is empty";
    EXPECT_EQ(lib->ErrorText(0x20), "Receive queue is empty");
    // A text that fills the whole buffer without a NUL is cut at the buffer's end.
    basic->texts[0x40] = std::string(300, 'x');
    // The fake fills all 256 bytes and writes no NUL, so this passes only if the binding stops at
    // the buffer's end and does not search further.
    EXPECT_EQ(lib->ErrorText(0x40), std::string(256, 'x'));
}

TEST_F(PcanBinding, EveryCallNamesItselfInItsFailure) {
    const TPCANStatus bad = 0x1C00;
    basic->texts[bad] = "client illegal";
    basic->write_status = bad;
    basic->reset_status = bad;
    basic->uninitialize_status = bad;
    basic->condition_status = bad;
    basic->btr_status = bad;
    basic->setvalue_status = bad;
    // One step is enough, as only one row below reads.
    basic->reads.push_back({bad, {}});
    // The calls run while this table is being built, in the order of the rows. The channel is not
    // opened first, so none of these calls depends on Open.
    const struct {
        Error err;
        const char* name;
    } rows[] = {
        {lib->Write(kChannel, TPCANMsg{}), "CAN_Write"},
        {lib->Read(kChannel).error, "CAN_Read"},
        {lib->Reset(kChannel), "CAN_Reset"},
        {lib->Uninitialize(kChannel), "CAN_Uninitialize"},
        {lib->GetChannelCondition(kChannel).error(), "CAN_GetValue(PCAN_CHANNEL_CONDITION)"},
        {lib->GetBitrateBTR(kChannel).error(), "CAN_GetValue(PCAN_BITRATE_INFO_BTR)"},
        {lib->SetBusoffAutoReset(kChannel, false), "CAN_SetValue(PCAN_BUSOFF_AUTORESET)"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.err.Message(), std::string(row.name) + " failed: client illegal");
    // The fake stores the value before it answers with the failure, so the refused call still
    // shows that false was sent as "off".
    EXPECT_EQ(basic->setvalue_value, PCAN_PARAMETER_OFF);
}

// PCAN_RECEIVE_EVENT as PCAN-Basic has it on each system: the library's
// descriptor got on Linux, an event of ours set on Windows (and a null one
// set when the event is released).
TEST_F(PcanBinding, TheReceiveEventCrossesInTheSystemsForm) {
    auto event = lib->ReceiveEvent(kChannel);
    ASSERT_TRUE(event.ok()) << event.error().Message();
    ASSERT_TRUE(*event);
#ifdef _WIN32
    const std::string call = "CAN_SetValue";
    EXPECT_EQ(basic->calls, (std::vector<std::string>{"SetValue 3 8"}));
    (*event)->Release();
    ASSERT_EQ(basic->receive_events.size(), 2u);
    EXPECT_NE(basic->receive_events[0], nullptr);
    EXPECT_EQ(basic->receive_events[1], nullptr);
#else
    const std::string call = "CAN_GetValue";
    EXPECT_EQ(basic->calls, (std::vector<std::string>{"GetValue 3 4"}));
    (*event)->Release();
    EXPECT_TRUE(basic->receive_events.empty());
#endif
    // An older library knows no such parameter.
    basic->receive_event_status = 0x4000;
    basic->texts[0x4000] = "Invalid parameter";
    auto refused = lib->ReceiveEvent(kChannel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Message(), call + "(PCAN_RECEIVE_EVENT) failed: Invalid parameter");
}

TEST_F(PcanBinding, WritePassesTheMessageUnchanged) {
    TPCANMsg msg{0x601, PCAN_MESSAGE_STANDARD, 8, {0x40, 0x41, 0x60, 0, 0, 0, 0, 0}};
    EXPECT_FALSE(lib->Write(kChannel, msg));
    // Exactly one message must go out, with no repeat or split.
    ASSERT_EQ(basic->written.size(), 1u);
    EXPECT_EQ(basic->written[0].ID, msg.ID);
    EXPECT_EQ(basic->written[0].MSGTYPE, msg.MSGTYPE);
    EXPECT_EQ(basic->written[0].LEN, msg.LEN);
    EXPECT_EQ(std::memcmp(basic->written[0].DATA, msg.DATA, 8), 0);
}

}  // namespace
}  // namespace tarvel::testing
