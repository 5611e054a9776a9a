// The simulated drive as a CANopen device: its NMT states and what they allow,
// what it tells a bus of its own accord (boot-up, EMCY, heartbeat time), and
// the CiA 301 / CiA 402 objects every master reads.
#include <gtest/gtest.h>

#include <set>

#include "drive.h"
#include "drive_events.h"
#include "nmt.h"
#include "objects.h"
#include "sim/sdo_frames.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;
using namespace std::chrono_literals;
using N = NmtState;
using Kind = DriveEvent::Kind;

TEST(SimNmt, CommandsMoveTheStateFromEveryState) {
    const struct {
        N from;
        uint8_t command;
        N to;
        NmtReset reset;
    } rows[] = {
        {N::PreOperational, 0x01, N::Operational, NmtReset::None},
        {N::Stopped, 0x01, N::Operational, NmtReset::None},
        {N::PreOperational, 0x02, N::Stopped, NmtReset::None},
        {N::Operational, 0x02, N::Stopped, NmtReset::None},
        {N::Operational, 0x80, N::PreOperational, NmtReset::None},
        {N::Stopped, 0x80, N::PreOperational, NmtReset::None},
        {N::Operational, 0x81, N::PreOperational, NmtReset::Node},
        {N::Stopped, 0x81, N::PreOperational, NmtReset::Node},
        {N::Operational, 0x82, N::PreOperational, NmtReset::Communication},
        {N::Stopped, 0x82, N::PreOperational, NmtReset::Communication},
        {N::Operational, 0x00, N::Operational, NmtReset::None},  // not a command
        {N::Stopped, 0x83, N::Stopped, NmtReset::None},
        {N::PreOperational, 0x7F, N::PreOperational, NmtReset::None},
    };
    for (const auto& row : rows) {
        const NmtStep step = NextNmtState(row.from, row.command);
        EXPECT_EQ(Name(step.state), std::string(Name(row.to))) << Name(row.from) << " 0x" << std::hex << +row.command;
        EXPECT_EQ(step.reset, row.reset) << Name(row.from) << " 0x" << std::hex << +row.command;
    }
    EXPECT_TRUE(NmtAddresses(0, 5));
    EXPECT_TRUE(NmtAddresses(5, 5));
    EXPECT_FALSE(NmtAddresses(6, 5));
}

// A drive on a clock the test moves by hand, with a subscriber as a CAN node has one.
class SimDevice : public ::testing::Test {
protected:
    Drive::TimePoint now_ = Drive::TimePoint{} + 1h;
    Drive drive_{5, [this] { return now_; }};
    DriveEvents events_;

    void SetUp() override { drive_.Subscribe(events_); }
    void TearDown() override { drive_.Unsubscribe(events_); }

    std::string Write(uint32_t od, uint8_t command, uint32_t value) {
        return Outcome(drive_.HandleSdo(Request(command, od, value)));
    }
    std::string Read(uint32_t od) { return Outcome(drive_.HandleSdo(Request(0x40, od)), 0xFF); }
    static DriveEvent BootUp(std::chrono::milliseconds heartbeat = 0ms) { return {Kind::BootUp, {}, heartbeat}; }
    static DriveEvent Emcy(uint16_t code, uint8_t error_register) {
        return {Kind::Emergency, Emergency{code, error_register, {}}, 0ms};
    }
};

TEST_F(SimDevice, AStoppedNodeServesNoSdoAndTakesOnlyCommandsForItself) {
    ASSERT_EQ(Write(kTestU16, 0x2B, 7), "ok") << "pre-operational after power-on";
    const struct {
        uint8_t command;
        uint8_t target;
        bool served;  // a read is answered afterwards
        N state;
    } rows[] = {
        {0x01, 5, true, N::Operational}, {0x02, 5, false, N::Stopped},    {0x01, 6, false, N::Stopped},
        {0x80, 0, true, N::PreOperational}, {0x02, 0, false, N::Stopped}, {0x01, 0, true, N::Operational},
        {0x02, 4, true, N::Operational},
    };
    for (const auto& row : rows) {
        drive_.HandleNmt(row.command, row.target);
        EXPECT_EQ(Name(drive_.CommunicationState().state), std::string(Name(row.state)))
            << std::hex << +row.command << " for " << +row.target;
        EXPECT_EQ(Read(kTestU16) != "none", row.served) << std::hex << +row.command << " for " << +row.target;
    }
    drive_.HandleNmt(0x02, 5);
    EXPECT_EQ(Write(kTestU16, 0x2B, 9), "none");
    drive_.HandleNmt(0x80, 5);
    EXPECT_EQ(drive_.ReadInt(kTestU16), 7) << "a write while stopped is not taken";
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{BootUp()}) << "state changes alone tell nothing";
}

TEST_F(SimDevice, ResetCommunicationRestoresTheCommunicationObjectsOnly) {
    drive_.SetPowerOnHeartbeat(100ms);
    ASSERT_EQ(Write(kProducerHeartbeatTime, 0x2B, 250), "ok");
    ASSERT_TRUE(drive_.WriteText(kDeviceName, "renamed"));
    ASSERT_TRUE(drive_.WriteText(kTestText, "kept"));
    ASSERT_EQ(Write(kModeOfOperation, 0x2F, 3), "ok");
    ASSERT_EQ(Write(kControlword, 0x2B, 0x06), "ok");
    drive_.InjectFault(0x2310, true);
    drive_.HandleNmt(0x01, 5);
    events_.Take();

    drive_.HandleNmt(0x82, 0);
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{BootUp(100ms)});
    EXPECT_EQ(drive_.CommunicationState().state, N::PreOperational);
    EXPECT_EQ(drive_.ReadInt(kProducerHeartbeatTime), 100) << "the power-on value";
    EXPECT_EQ(drive_.ReadText(kDeviceName), "Tarvel simulated servo drive");
    EXPECT_EQ(drive_.ReadText(kTestText), "kept");
    EXPECT_EQ(drive_.ReadInt(kModeOfOperation), 3);
    EXPECT_EQ(drive_.State(), PowerState::Fault) << "the application runs on";
    EXPECT_EQ(drive_.ReadInt(kErrorRegister), 0x03) << "the error is still there";
    EXPECT_EQ(drive_.ReadInt(ErrorHistory(1)), 0x2310);
}

TEST_F(SimDevice, ResetNodeRestoresEverything) {
    drive_.SetPowerOnHeartbeat(100ms);
    ASSERT_EQ(Write(kProducerHeartbeatTime, 0x2B, 250), "ok");
    ASSERT_TRUE(drive_.WriteText(kTestText, "gone"));
    ASSERT_EQ(Write(kControlword, 0x2B, 0x06), "ok");
    drive_.HandleNmt(0x02, 5);
    events_.Take();

    drive_.HandleNmt(0x81, 5);
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{BootUp(100ms)});
    EXPECT_EQ(drive_.CommunicationState().state, N::PreOperational) << "and serves SDO again";
    EXPECT_EQ(drive_.ReadInt(kProducerHeartbeatTime), 100);
    EXPECT_EQ(drive_.ReadText(kTestText), "");
    EXPECT_EQ(drive_.State(), PowerState::SwitchOnDisabled);
    EXPECT_EQ(Read(kTestU16), "4B 10 21 05 00 00 00 00");
}

TEST_F(SimDevice, TellsItsEmergenciesAndTheirReset) {
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{BootUp()}) << "a subscriber gets the boot-up at once";
    drive_.InjectFault(0x2310);  // continuous over-current
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{Emcy(0x2310, 0x03)}) << "when the error occurs";
    now_ += Drive::kFaultReaction + 1ms;
    drive_.InjectFault(0x4310);  // a second error while in Fault
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{Emcy(0x4310, 0x09)});

    ASSERT_EQ(Write(kControlword, 0x2B, 0x80), "ok");
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{Emcy(0x0000, 0x00)}) << "fault reset: no error";
    ASSERT_EQ(Write(kControlword, 0x2B, 0x00), "ok");
    ASSERT_EQ(Write(kControlword, 0x2B, 0x80), "ok");
    EXPECT_TRUE(events_.Take().empty()) << "a reset without a fault tells nothing";

    drive_.HandleNmt(0x02, 5);
    drive_.TriggerFault();
    EXPECT_TRUE(events_.Take().empty()) << "no EMCY while stopped";
    drive_.HandleNmt(0x01, 5);
    now_ += Drive::kFaultReaction + 1ms;
    ASSERT_EQ(Write(kControlword, 0x2B, 0x00), "ok");
    ASSERT_EQ(Write(kControlword, 0x2B, 0x80), "ok");
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{Emcy(0x0000, 0x00)});
}

TEST_F(SimDevice, TellsTheHeartbeatTimeAndComesUpAfterARestart) {
    events_.Take();
    ASSERT_EQ(Write(kProducerHeartbeatTime, 0x2B, 40), "ok");
    EXPECT_EQ(events_.Take(), (std::vector<DriveEvent>{{Kind::HeartbeatTime, {}, 40ms}}));
    EXPECT_EQ(drive_.CommunicationState().heartbeat, 40ms);

    ASSERT_EQ(Write(kRestart, 0x2B, 0xAA55), "ok");
    const Drive::Communication down = drive_.CommunicationState();
    ASSERT_TRUE(down.up_at.has_value());
    EXPECT_EQ(*down.up_at, now_ + Drive::kRestartSilence);
    drive_.HandleNmt(0x01, 5);
    EXPECT_TRUE(events_.Take().empty()) << "down: hears no NMT, tells nothing";
    now_ += Drive::kRestartSilence;
    const Drive::Communication up = drive_.CommunicationState();
    EXPECT_FALSE(up.up_at.has_value());
    EXPECT_EQ(up.state, N::PreOperational);
    EXPECT_EQ(up.heartbeat, 0ms) << "0x1017 is back at its power-on value";
    EXPECT_EQ(events_.Take(), std::vector<DriveEvent>{BootUp()});
}

TEST(SimDeviceEvents, ADriveThatComesUpInFaultReportsItOnceSubscribed) {
    Drive drive(2);
    drive.InjectFault(0x5530, true);  // as tarvel-drive-sim --fault 0x5530
    DriveEvents events;
    drive.Subscribe(events);
    const uint8_t error_register = static_cast<uint8_t>(drive.ReadInt(kErrorRegister).value_or(0));
    EXPECT_EQ(events.Take(), (std::vector<DriveEvent>{
                                 {Kind::BootUp, {}, 0ms},
                                 {Kind::Emergency, Emergency{0x5530, error_register, {}}, 0ms},
                             }));
    drive.Unsubscribe(events);
    drive.TriggerFault();
    EXPECT_TRUE(events.Take().empty()) << "unsubscribed";
}

TEST(SimDeviceEvents, TheQueueIsBoundedAndClosing) {
    DriveEvents events;
    for (uint16_t i = 0; i < DriveEvents::kCapacity + 3; ++i) events.Push({Kind::Emergency, Emergency{i, 0, {}}, 0ms});
    const auto taken = events.Take();
    ASSERT_EQ(taken.size(), DriveEvents::kCapacity);
    EXPECT_EQ(taken.front().emergency.code, 3) << "the oldest are dropped";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(events.Wait(start + 20ms)) << "a wait that times out";
    events.Push({});
    EXPECT_TRUE(events.Wait(start + 10s)) << "returns at once with an event queued";
    events.Close();
    EXPECT_FALSE(events.Wait(start + 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The objects a CANopen master reads of any device, and python-canopen's CiA 402
// node of any drive, as the SDO server serves them.
TEST(SimDeviceObjects, IdentityHeartbeatAndDriveModes) {
    Drive drive(7);
    const struct {
        uint32_t od;
        const char* answer;
    } rows[] = {
        {Od(0x1018, 0), "4F 18 10 00 04 00 00 00"},
        {kVendorId, "43 18 10 01 00 00 00 00"},
        {kProductCode, "43 18 10 02 01 00 00 00"},
        {kRevisionNumber, "43 18 10 03 00 00 01 00"},
        {kSerialNumber, "43 18 10 04 07 00 00 00"},  // the node number
        {kProducerHeartbeatTime, "4B 17 10 00 00 00 00 00"},
        {kSupportedDriveModes, "43 02 65 00 01 00 00 00"},  // profile position
        {kErrorRegister, "4F 01 10 00 00 00 00 00"},
    };
    for (const auto& row : rows) EXPECT_EQ(Hex(*drive.HandleSdo(Request(0x40, row.od))), row.answer) << std::hex << row.od;

    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x2B, kProducerHeartbeatTime, 0xFFFF))), "ok");
    EXPECT_EQ(drive.ReadInt(kProducerHeartbeatTime), 0xFFFF);
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x23, kProducerHeartbeatTime, 5))), "abort 0x06070012") << "U16";
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x23, kSerialNumber, 5))), "abort 0x06010002");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x2F, Od(0x1018, 0), 5))), "abort 0x06010002");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x23, kSupportedDriveModes, 0xFF))), "abort 0x06010002");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x40, Od(0x1018, 5)))), "abort 0x06090011");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x40, Od(0x1014, 0)))), "abort 0x06020000");
}

// What an EDS file is made of: every object has a name, a record or array
// has its highest sub-index at sub-index 0 and a name of its own. (The error
// history 0x1003 counts its entries at sub-index 0 instead, as CiA 301 has it.)
TEST(SimDeviceObjects, EveryObjectIsNamedAndEveryRecordCountsItsSubIndices) {
    const ObjectDictionary d = PowerOnDictionary();
    std::set<uint16_t> indices;
    for (const auto& [od, entry] : d.Entries()) {
        EXPECT_NE(entry.name, "") << std::hex << od;
        indices.insert(IndexOf(od));
    }
    for (uint16_t index : indices) {
        EXPECT_NE(d.ObjectName(index), "") << std::hex << index;
        uint8_t highest = 0;
        for (const auto& [od, entry] : d.Entries())
            if (IndexOf(od) == index) highest = SubOf(od);
        if (highest == 0 || index == 0x1003) continue;  // a variable; the error history
        const Entry* sub0 = d.Find(Od(index, 0));
        ASSERT_NE(sub0, nullptr) << std::hex << index << " has no sub-index 0";
        EXPECT_EQ(sub0->type, Type::U8) << std::hex << index;
        EXPECT_FALSE(sub0->Writable()) << std::hex << index;
        EXPECT_EQ(sub0->value, highest) << std::hex << index;
        EXPECT_NE(d.ObjectName(index), sub0->name) << std::hex << index << " needs a name of its own";
    }
    EXPECT_EQ(d.ObjectName(0x1018), "Identity object");
    EXPECT_EQ(d.ObjectName(0x6041), "Statusword");
    EXPECT_EQ(d.Find(kProducerHeartbeatTime)->name, "Producer heartbeat time");
}

}  // namespace
}  // namespace tarvel::sim::test
