/*
 * Checks the simulated servo drive at two levels. Tables drive the pure functions NextPowerState
 * and StatusBits, and the SimDrive fixture then talks to a whole Drive through SDO requests, as a
 * host would. Time in the fixture is a variable that the tests advance, so ramps, fault reactions
 * and restarts can be checked against computed numbers without sleeping. Most motion tests follow
 * one order: set options, enable, write a target, advance the clock, read back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cia402.h"
#include "drive.h"
#include "objects.h"
#include "sim/sdo_frames.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;
using namespace std::chrono_literals;
using S = PowerState;

// Each row is one call with no drive behind it. The previous controlword matters for the fault
// reset, which needs bit 7 to rise: 0x80 after 0x00 leaves Fault, while 0x80 after 0x80 stays
// there.
TEST(SimPowerStates, TransitionsOfTheControlword) {
    const struct {
        S from;
        uint16_t cw;
        uint16_t previous;
        S to;
    } rows[] = {
        {S::SwitchOnDisabled, 0x06, 0x00, S::ReadyToSwitchOn},   // shutdown
        {S::SwitchOnDisabled, 0x07, 0x00, S::SwitchOnDisabled},  // switch on needs Ready first
        {S::SwitchOnDisabled, 0x0F, 0x00, S::SwitchOnDisabled},
        {S::ReadyToSwitchOn, 0x07, 0x06, S::SwitchedOn},        // switch on
        {S::ReadyToSwitchOn, 0x0F, 0x06, S::OperationEnabled},  // switch on + enable at once
        {S::ReadyToSwitchOn, 0x00, 0x06, S::SwitchOnDisabled},  // disable voltage
        {S::ReadyToSwitchOn, 0x02, 0x06, S::SwitchOnDisabled},  // quick stop
        {S::ReadyToSwitchOn, 0x06, 0x06, S::ReadyToSwitchOn},
        {S::SwitchedOn, 0x0F, 0x07, S::OperationEnabled},        // enable operation
        {S::SwitchedOn, 0x06, 0x07, S::ReadyToSwitchOn},         // shutdown
        {S::SwitchedOn, 0x0D, 0x07, S::SwitchOnDisabled},        // disable voltage: bit 1 clear
        {S::SwitchedOn, 0x0B, 0x07, S::SwitchOnDisabled},        // quick stop
        {S::OperationEnabled, 0x07, 0x0F, S::SwitchedOn},        // disable operation
        {S::OperationEnabled, 0x06, 0x0F, S::ReadyToSwitchOn},   // shutdown
        {S::OperationEnabled, 0x00, 0x0F, S::SwitchOnDisabled},  // disable voltage
        {S::OperationEnabled, 0x02, 0x0F, S::QuickStopActive},   // quick stop
        {S::OperationEnabled, 0x1F, 0x0F, S::OperationEnabled},  // new set-point bit changes nothing here
        {S::QuickStopActive, 0x0F, 0x02, S::OperationEnabled},   // enable operation again
        {S::QuickStopActive, 0x00, 0x02, S::SwitchOnDisabled},   // disable voltage
        {S::QuickStopActive, 0x06, 0x02, S::QuickStopActive},
        {S::FaultReactionActive, 0x80, 0x00, S::FaultReactionActive},  // the drive ends it, not the host
        {S::Fault, 0x80, 0x00, S::SwitchOnDisabled},                   // fault reset, rising edge
        {S::Fault, 0x80, 0x80, S::Fault},                              // no edge
        {S::Fault, 0x86, 0x06, S::SwitchOnDisabled},                   // edge with other bits set
        {S::Fault, 0x06, 0x00, S::Fault},
        {S::SwitchedOn, 0x8F, 0x07, S::SwitchedOn},  // bit 7 set: no other command
        {S::OperationEnabled, 0x80, 0x0F, S::OperationEnabled},
    };
    for (const auto& row : rows) {
        // The std::string on one side makes this a comparison of text, and a failure prints state
        // names instead of enum numbers.
        EXPECT_EQ(Name(NextPowerState(row.from, row.cw, row.previous)), std::string(Name(row.to)))
            << Name(row.from) << " with 0x" << std::hex << row.cw << " after 0x" << row.previous;
    }
}

// The two masks differ in bit 5 (0x20). Under 0x6F that bit alone separates Operation enabled
// (0x27) from Quick stop active (0x07); 0x4F ignores it for the states where it carries no
// meaning.
TEST(SimPowerStates, StatuswordPatterns) {
    // State bits after CiA 402 under their masks, remote (bit 9) always set.
    const struct {
        S state;
        uint16_t mask;
        uint16_t pattern;
    } rows[] = {
        {S::SwitchOnDisabled, 0x4F, 0x40},
        {S::ReadyToSwitchOn, 0x6F, 0x21},
        {S::SwitchedOn, 0x6F, 0x23},
        {S::OperationEnabled, 0x6F, 0x27},
        {S::QuickStopActive, 0x6F, 0x07},
        {S::FaultReactionActive, 0x4F, 0x0F},
        {S::Fault, 0x4F, 0x08},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StatusBits(row.state) & row.mask, row.pattern) << Name(row.state);
        EXPECT_TRUE(StatusBits(row.state) & 0x0200) << Name(row.state);
    }
    // Bit 4, voltage enabled, lies outside both masks, so this exact value pins it: 0x0200 + 0x10
    // + 0x27 = 0x0237.
    EXPECT_EQ(StatusBits(S::OperationEnabled), 0x0237);
}

// A drive on a clock the test moves by hand.
class SimDrive : public ::testing::Test {
protected:
    // Declared before drive_, so it is initialised before the clock function below can read it.
    Drive::TimePoint now_ = Drive::TimePoint{} + 1h;
    // The lambda reads now_ at each call, so a change to now_ is seen by the drive the next time
    // it asks for the time.
    Drive drive_{1, [this] { return now_; }};

    // Moves the clock and calls nothing on the drive. Whatever happened meanwhile has to be worked
    // out from the elapsed time at the next request or State() call.
    void Wait(std::chrono::milliseconds d) { now_ += d; }
    // The command byte carries the size of an expedited download: 0x2F for one byte, 0x2B for two,
    // 0x23 for four. The result is a text such as "ok", "abort 0x06010002" or "none", which makes
    // failures readable.
    std::string Write(uint32_t od, uint8_t command, uint32_t value) {
        return Outcome(drive_.HandleSdo(Request(command, od, value)));
    }
    std::string WriteU16(uint32_t od, uint16_t v) { return Write(od, 0x2B, v); }
    // Decoded as the host does with the object's type: 16-bit values unsigned
    // unless `is_signed`, 32-bit ones signed.
    int64_t Read(uint32_t od, bool is_signed = false) {
        const auto a = drive_.HandleSdo(Request(0x40, od));
        // EXPECT does not stop the test, so a missing answer goes on to return -1, and an abort is
        // decoded as a four-byte value after the failure is recorded.
        EXPECT_TRUE(a && (*a)[0] != 0x80) << std::hex << od;
        if (!a) return -1;
        const int size = (*a)[0] == 0x4F ? 1 : (*a)[0] == 0x4B ? 2 : 4;
        const uint32_t raw = DataOf(*a);
        // One-byte values are always taken as signed, which the mode of operation needs: 0xFF
        // reads as -1.
        if (size == 1) return static_cast<int8_t>(raw);
        // Without is_signed a current of -20 (0xFFEC) would read as 65516.
        if (size == 2) return is_signed ? static_cast<int16_t>(raw) : static_cast<uint16_t>(raw);
        return static_cast<int32_t>(raw);
    }
    // Walks up from Switch on disabled one state at a time. A failed ASSERT leaves only this
    // helper, and the calling test continues.
    void Enable() {
        ASSERT_EQ(WriteU16(kControlword, 0x06), "ok");
        ASSERT_EQ(WriteU16(kControlword, 0x07), "ok");
        ASSERT_EQ(WriteU16(kControlword, 0x0F), "ok");
        ASSERT_EQ(drive_.State(), S::OperationEnabled);
    }
    // What the host library makes of the drive's values (its unit conversions).
    double Degrees() { return static_cast<double>(Read(kPositionActual)) / Read(kEncoderResolution) * 360; }
    // The factor 0.001953125 is 1/512. At R = 10000 the raw value 163840 gives 163840 * 1875 / 512
    // = 600000, and 6 * 600000 / 10000 = 360 deg/s.
    double DegreesPerSecond() {
        return 6.0 * static_cast<double>(Read(kVelocityActual)) * 1875 * 0.001953125 / Read(kEncoderResolution);
    }
};

TEST_F(SimDrive, TheStatuswordFollowsTheEnableSequence) {
    // The rows are one walk: each controlword acts on the state left by the row before, so their
    // order matters. 0x0637 is the 0x0237 of Operation enabled plus bit 10 (0x0400), target
    // reached.
    const struct {
        uint16_t cw;
        uint16_t status;
    } rows[] = {
        {0x06, 0x0231}, {0x07, 0x0233}, {0x0F, 0x0637},  // enabled, standing on its position
        {0x02, 0x0617},                                  // quick stop at standstill
        {0x0F, 0x0637}, {0x07, 0x0233}, {0x06, 0x0231}, {0x00, 0x0240},
    };
    EXPECT_EQ(Read(kStatusword), 0x0240);
    // Quick stop option 5: brake and stay in Quick stop active (the default 2 leaves it at standstill).
    ASSERT_EQ(Write(kQuickStopOption, 0x2B, 5), "ok");
    for (const auto& row : rows) {
        ASSERT_EQ(WriteU16(kControlword, row.cw), "ok");
        EXPECT_EQ(Read(kStatusword), row.status) << "after 0x" << std::hex << row.cw;
    }
}

TEST_F(SimDrive, FaultReactionFaultAndReset) {
    Enable();
    drive_.TriggerFault();
    EXPECT_EQ(Read(kStatusword) & 0x4F, 0x0F) << "fault reaction active";
    // One millisecond past the reaction time, so the drive has moved on from Fault reaction active
    // to Fault.
    Wait(Drive::kFaultReaction + 1ms);
    EXPECT_EQ(Read(kStatusword), 0x0208);
    ASSERT_EQ(WriteU16(kControlword, 0x0F), "ok");
    EXPECT_EQ(drive_.State(), S::Fault) << "no way out but fault reset";
    // The controlword before this was 0x0F with bit 7 clear, so 0x80 supplies the rising edge that
    // a reset needs.
    ASSERT_EQ(WriteU16(kControlword, 0x80), "ok");
    EXPECT_EQ(Read(kStatusword), 0x0240);
}

TEST_F(SimDrive, ModeOfOperationIsMirroredInItsDisplay) {
    EXPECT_EQ(Read(kModeDisplay), 1);
    for (int8_t mode : {3, 6, 0, -1, 1}) {
        // The cast to uint8_t keeps -1 to the single byte 0xFF; converted straight to uint32_t it
        // would fill all four data bytes.
        ASSERT_EQ(Write(kModeOfOperation, 0x2F, static_cast<uint8_t>(mode)), "ok");
        EXPECT_EQ(Read(kModeDisplay), mode);
    }
    // The display is read-only, and 0x06010002 is the CANopen abort code for writing such an
    // object.
    EXPECT_EQ(Write(kModeDisplay, 0x2F, 3), "abort 0x06010002");
}

// 90 degrees is just the distance at which the move touches the profile velocity without cruising:
// each ramp covers half of 1440 * 0.25^2, which is 45 degrees.
TEST_F(SimDrive, AMoveReachesItsTargetOnATriangle) {
    Enable();
    // In Operation enabled and profile position mode, writing the target starts the move at once,
    // without the new set-point bit.
    ASSERT_EQ(Write(kTargetPosition, 0x23, 2500), "ok");  // 90 deg at R = 10000
    EXPECT_EQ(Read(kStatusword) & status_bit::kTargetReached, 0);
    int64_t last = 0;
    double peak = 0;
    int reached_ms = -1;
    for (int ms = 10; ms <= 1000 && reached_ms < 0; ms += 10) {
        Wait(10ms);
        const int64_t p = Read(kPositionActual);
        EXPECT_GE(p, last) << ms;
        last = p;
        peak = std::max(peak, DegreesPerSecond());
        if (Read(kStatusword) & status_bit::kTargetReached) reached_ms = ms;
    }
    // 360 deg/s, 1440 deg/s^2: 0.25 s up to 360 deg/s and 0.25 s down.
    EXPECT_NEAR(reached_ms, 500, 30);
    // Samples lie 10 ms apart, in which the speed changes by 14.4 deg/s; the tolerance covers a
    // crest that falls between two of them.
    EXPECT_NEAR(peak, 360, 15);
    EXPECT_EQ(Read(kPositionActual), 2500);
    EXPECT_EQ(Read(kVelocityActual), 0);
    EXPECT_EQ(Degrees(), 90);
}

TEST_F(SimDrive, AMoveCruisesAtTheProfileVelocity) {
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 10000), "ok");  // one turn
    Wait(600ms);
    // 163840 is 10000 increments/s in the drive's velocity unit, one turn per second at the
    // default resolution.
    EXPECT_EQ(Read(kVelocityActual), 163840);
    EXPECT_EQ(static_cast<int64_t>(DegreesPerSecond()), 360);
    EXPECT_NEAR(Read(kPositionActual), 1250 + 3500, 20);  // ramp, then 0.35 s at 10000 increments/s
    // The whole move takes 0.25 s + 0.75 s + 0.25 s = 1.25 s (1250 + 7500 + 1250 increments), and
    // the clock now stands at 1.3 s.
    Wait(700ms);
    EXPECT_EQ(Read(kPositionActual), 10000);
    EXPECT_NE(Read(kStatusword) & status_bit::kTargetReached, 0);
}

TEST_F(SimDrive, TheProfileIsTakenFromItsObjects) {
    // 90 deg/s and 180 deg/s^2 at R = 1000, written as the host converts them.
    ASSERT_EQ(Write(kEncoderResolution, 0x23, 1000), "ok");
    ASSERT_EQ(Write(kProfileVelocity, 0x23, 4096), "ok");         // round(1000 * 90 * 512 / 6 / 1875)
    ASSERT_EQ(Write(kProfileAcceleration, 0x23, 1061683), "ok");  // round(1000 * 360 * 180 * 65536 / 4e6)
    ASSERT_EQ(Write(kProfileDeceleration, 0x23, 1061683), "ok");
    Enable();
    // The cast sends the two's complement bytes of -1000, which the drive must read back as a
    // signed target.
    ASSERT_EQ(Write(kTargetPosition, 0x23, static_cast<uint32_t>(-1000)), "ok");  // one turn back
    Wait(1000ms);                                                                 // ramp 0.5 s to 90 deg/s, then cruise
    EXPECT_NEAR(DegreesPerSecond(), -90, 1);
    // With the first second this makes 5.5 s, a full second more than the move needs.
    Wait(4500ms);  // 45 + 270 + 45 deg: 4.5 s in all
    EXPECT_EQ(Read(kPositionActual), -1000);
    EXPECT_EQ(Degrees(), -360);
}

TEST_F(SimDrive, ANewTargetRedirectsTheMove) {
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 10000), "ok");
    Wait(400ms);
    // At 400 ms the drive is near 1250 + 1500 = 2750 increments and still moving away. It has to
    // brake, overshooting to about 4000, before it can return, which fits well inside the 2 s that
    // follow.
    ASSERT_EQ(Write(kTargetPosition, 0x23, 0), "ok");  // back, from full speed
    Wait(2000ms);
    EXPECT_EQ(Read(kPositionActual), 0);
    EXPECT_EQ(Read(kVelocityActual), 0);
}

// A target is accepted with "ok" in both cases, so the answer to the write says nothing about
// motion; the position does.
TEST_F(SimDrive, NoMoveUnlessEnabledInProfilePosition) {
    ASSERT_EQ(Write(kTargetPosition, 0x23, 2500), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), 0) << "not enabled";

    ASSERT_EQ(Write(kModeOfOperation, 0x2F, 3), "ok");
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 2500), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), 0) << "profile velocity mode";
}

TEST_F(SimDrive, NewSetPointBitStartsTheWrittenTarget) {
    ASSERT_EQ(Write(kTargetPosition, 0x23, 2500), "ok");
    Enable();
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), 0) << "enabling alone does not start it";
    // 0x1F is 0x0F plus bit 4. The rising new set-point bit starts the target that was written
    // while the drive was still disabled.
    ASSERT_EQ(WriteU16(kControlword, 0x1F), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), 2500);
}

TEST_F(SimDrive, QuickStopBrakesAndHolds) {
    ASSERT_EQ(Write(kQuickStopOption, 0x2B, 5), "ok");  // the profile deceleration, then stay
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 10000), "ok");
    Wait(500ms);  // at 10000 increments/s, near 3750
    // The clock stands still between this read and the controlword, so it is the exact position
    // where braking begins.
    const int64_t at_stop = Read(kPositionActual);
    ASSERT_EQ(WriteU16(kControlword, 0x02), "ok");
    EXPECT_EQ(Read(kStatusword) & 0x6F, 0x07);
    Wait(1s);
    // v^2 / 2d = 10000^2 / 80000 = 1250 increments of braking.
    EXPECT_NEAR(Read(kPositionActual), at_stop + 1250, 20);
    EXPECT_EQ(Read(kVelocityActual), 0);
    EXPECT_EQ(drive_.State(), S::QuickStopActive);
}

TEST_F(SimDrive, TheQuickStopOptionCodeChoosesRampAndEndState) {
    // At 10000 increments/s: v^2 / 2d is 1250 increments on 0x6084 (80000
    // increments/s^2) and 625 on the default 0x6085 (160000).
    const struct {
        int16_t option;
        int64_t braking;
        S end;
    } rows[] = {
        {0, 0, S::SwitchOnDisabled},   {1, 1250, S::SwitchOnDisabled}, {2, 625, S::SwitchOnDisabled},
        {5, 1250, S::QuickStopActive}, {6, 625, S::QuickStopActive},
    };
    for (const auto& row : rows) {
        // Starts each row afresh; otherwise the end state, position and option code of the row
        // before would carry over.
        drive_.PowerCycle();
        ASSERT_EQ(Write(kQuickStopOption, 0x2B, static_cast<uint16_t>(row.option)), "ok");
        Enable();
        // Ten turns away, so the drive is still cruising at 500 ms and not already slowing down
        // for its target.
        ASSERT_EQ(Write(kTargetPosition, 0x23, 100000), "ok");
        Wait(500ms);
        // The braking distances in the table hold only from full speed, so a wrong speed ends the
        // test here.
        ASSERT_EQ(Read(kVelocityActual), 163840) << "cruising";
        const int64_t at_stop = Read(kPositionActual);
        ASSERT_EQ(WriteU16(kControlword, 0x02), "ok");
        Wait(1s);
        EXPECT_NEAR(Read(kPositionActual), at_stop + row.braking, 20) << "option " << row.option;
        EXPECT_EQ(Read(kVelocityActual), 0) << "option " << row.option;
        EXPECT_EQ(Name(drive_.State()), std::string(Name(row.end))) << "option " << row.option;
    }
}

TEST_F(SimDrive, HaltBrakesWithTheProfileDecelerationAndHolds) {
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 100000), "ok");
    Wait(500ms);
    const int64_t at_halt = Read(kPositionActual);
    // 0x010F is 0x0F plus bit 8, halt. The power state stays Operation enabled, unlike after a
    // quick stop.
    ASSERT_EQ(WriteU16(kControlword, 0x010F), "ok");
    // With halt set, target reached means standing still, so the bit is clear here and set again
    // after the 0.25 s of braking.
    EXPECT_EQ(Read(kStatusword) & status_bit::kTargetReached, 0) << "still braking";
    Wait(1s);
    EXPECT_NEAR(Read(kPositionActual), at_halt + 1250, 20);
    EXPECT_EQ(Read(kVelocityActual), 0);
    EXPECT_EQ(drive_.State(), S::OperationEnabled);
    EXPECT_NE(Read(kStatusword) & status_bit::kTargetReached, 0) << "at rest";
    // While halt is set a new target waits; clearing halt does not resume the old move.
    const int64_t held = Read(kPositionActual);
    ASSERT_EQ(Write(kTargetPosition, 0x23, 0), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), held);
    ASSERT_EQ(WriteU16(kControlword, 0x0F), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), held);
    ASSERT_EQ(Write(kTargetPosition, 0x23, 0), "ok");
    Wait(3s);
    EXPECT_EQ(Read(kPositionActual), 0) << "a target written after the halt moves again";
}

TEST_F(SimDrive, IgnoringHaltKeepsMoving) {
    Faults f;
    f.ignore_halt = true;
    // Set before the move so that the halt below is ignored. At the last read the drive has
    // covered about 8750 of 100000 increments, so it has no other reason to slow down.
    drive_.SetFaults(f);
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 100000), "ok");
    Wait(500ms);
    ASSERT_EQ(WriteU16(kControlword, 0x010F), "ok");
    Wait(500ms);
    EXPECT_EQ(Read(kVelocityActual), 163840);
}

TEST_F(SimDrive, AFaultSetsTheDiagnosticObjects) {
    // The low half 0x0192 is 402, the number of the device profile.
    EXPECT_EQ(Read(kDeviceType), 0x00020192);
    EXPECT_EQ(Read(kErrorCount), 0);
    Enable();
    drive_.InjectFault(0x2310);  // continuous over-current
    Wait(Drive::kFaultReaction + 1ms);
    EXPECT_EQ(drive_.State(), S::Fault);
    EXPECT_EQ(Read(kErrorCode), 0x2310);
    EXPECT_EQ(Read(kErrorRegister), 0x03) << "generic and current";
    EXPECT_EQ(Read(kErrorCount), 1);
    EXPECT_EQ(Read(ErrorHistory(1)), 0x2310);

    ASSERT_EQ(WriteU16(kControlword, 0x80), "ok");
    EXPECT_EQ(drive_.State(), S::SwitchOnDisabled);
    EXPECT_EQ(Read(kErrorCode), 0) << "reset clears the code";
    EXPECT_EQ(Read(kErrorRegister), 0);
    EXPECT_EQ(Read(kErrorCount), 1) << "the history stays";

    // Raised from Switch on disabled and read without a wait, so the register and history are
    // filled at once and not at the end of the reaction. 0x09 is the generic bit plus bit 3,
    // temperature.
    drive_.InjectFault(0x4310);  // excess temperature, drive
    EXPECT_EQ(Read(kErrorRegister), 0x09);
    EXPECT_EQ(Read(kErrorCount), 2);
    EXPECT_EQ(Read(ErrorHistory(1)), 0x4310) << "newest first";
    EXPECT_EQ(Read(ErrorHistory(2)), 0x2310);
    // Ten more on top of two would make twelve. The count stays at the depth, and the oldest slot
    // now holds 0x1000, so both earlier codes have dropped out.
    for (int i = 0; i < 10; ++i) drive_.InjectFault(0x1000);
    EXPECT_EQ(Read(kErrorCount), kErrorHistoryDepth) << "the field holds eight";
    EXPECT_EQ(Read(ErrorHistory(kErrorHistoryDepth)), 0x1000);

    EXPECT_EQ(Write(kErrorCount, 0x2F, 3), "abort 0x06090030") << "only 0 may be written";
    // Writing 0 empties the history as well as the count, as the read of the first entry shows.
    EXPECT_EQ(Write(kErrorCount, 0x2F, 0), "ok");
    EXPECT_EQ(Read(kErrorCount), 0);
    EXPECT_EQ(Read(ErrorHistory(1)), 0);
}

TEST_F(SimDrive, DisablingStopsTheMotorWhereItIs) {
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 10000), "ok");
    Wait(500ms);
    // Disabling operation has no ramp here: the speed reads 0 with no time passed, and the
    // position stays put from then on.
    ASSERT_EQ(WriteU16(kControlword, 0x07), "ok");
    const int64_t p = Read(kPositionActual);
    EXPECT_EQ(Read(kVelocityActual), 0);
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), p);
    ASSERT_EQ(WriteU16(kControlword, 0x0F), "ok");
    Wait(1s);
    EXPECT_EQ(Read(kPositionActual), p) << "re-enabled, it holds; the old target is gone";
}

TEST_F(SimDrive, IqAndTheTorqueCoefficientGiveTheTorque) {
    // The host's torque: (iq div 10) * K / 100, truncated.
    auto host_torque = [&] { return (Read(kIq, true) / 10) * Read(kTorqueCoefficient) / 100; };
    EXPECT_EQ(Read(kIq, true), 0) << "no torque while disabled";
    Enable();
    // The raw value counts tenths of an ampere, so 20 is 2.0 A, and the host gets (20 / 10) * 100
    // / 100 = 2 Nm back.
    EXPECT_EQ(Read(kIq, true), 20);  // 2 Nm at K = 100 (1 Nm/A): 2.0 A
    EXPECT_EQ(host_torque(), 2);
    // With K = 150, -3 Nm needs -3 * 100 / 150 = -2 A, raw -20; the host turns it back into -2 *
    // 150 / 100 = -3.
    drive_.SetTorque(-3);
    ASSERT_EQ(WriteU16(kTorqueCoefficient, 150), "ok");
    EXPECT_EQ(Read(kIq, true), -20);
    EXPECT_EQ(host_torque(), -3);
    // The coefficient is the divisor when torque becomes current, so zero needs its own case.
    ASSERT_EQ(WriteU16(kTorqueCoefficient, 0), "ok");
    EXPECT_EQ(Read(kIq, true), 0) << "no current without a coefficient";
}

TEST_F(SimDrive, RestartAnswersThenFallsSilentAndComesBackInItsPowerOnState) {
    Enable();
    ASSERT_EQ(Write(kTargetPosition, 0x23, 2500), "ok");
    // The move and the new name give the restart something to undo; both are checked at the end.
    Wait(1s);
    ASSERT_TRUE(drive_.WriteText(kDeviceName, "renamed"));
    ASSERT_EQ(WriteU16(kRestart, 0x1234), "ok");
    EXPECT_FALSE(drive_.Restarting()) << "only 0xAA55 restarts";

    // The answer comes before the silence starts. Its bytes are 0x60 for an accepted download,
    // then index 0x2FFF with the low byte first, then the subindex.
    EXPECT_EQ(Hex(*drive_.HandleSdo(Request(0x2B, kRestart, 0xAA55))), "60 FF 2F 00 00 00 00 00");
    EXPECT_EQ(Outcome(drive_.HandleSdo(Request(0x40, kStatusword))), "none");
    // Ten milliseconds before the end the drive is still mute; the next wait of 20 ms lands ten
    // milliseconds after it.
    Wait(Drive::kRestartSilence - 10ms);
    EXPECT_EQ(Outcome(drive_.HandleSdo(Request(0x40, kStatusword))), "none");
    Wait(20ms);
    EXPECT_EQ(Read(kStatusword), 0x0240);
    EXPECT_EQ(Read(kPositionActual), 0);
    EXPECT_EQ(drive_.ReadText(kDeviceName), "Tarvel simulated servo drive");
}

}  // namespace
}  // namespace tarvel::sim::test
