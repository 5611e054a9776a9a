// One simulated drive: its object dictionary, its SDO server, the CiA 402
// behaviour behind the objects, and the faults it is told to show.
// Transport-independent: the pty transport (through SerialFraming), a CAN
// transport and a Bluetooth LE peripheral all hand it the 8-byte SDO message
// and send back what it answers.
//
// The drive (defaults in objects.h):
//   - power state machine on the controlword 0x6040, shown in the statusword
//     0x6041 (cia402.h);
//   - 0x6060 (mode of operation) mirrored into 0x6061;
//   - in profile position mode (1) with Operation enabled, a written target
//     position 0x607A (or a rising edge of controlword bit 4, new set-point,
//     with the target already written) starts a move of the actual position
//     0x6063 toward it with the profile 0x6081/0x6083/0x6084 (motion.h); 0x606C
//     follows the velocity; statusword bit 10 shows standstill at the target;
//     leaving Operation enabled otherwise stops the motor where it is;
//   - halt (controlword bit 8) in Operation enabled brakes with 0x6084 and
//     holds; while it is set a written target does not start a move, and
//     clearing it does not resume the old one;
//   - quick stop brakes as the quick stop option code 0x605A says: 0 stops the
//     motor at once, 1 and 5 brake with 0x6084, 2 to 4 and 6 to 8 with the
//     quick stop deceleration 0x6085; 1 to 4 then pass into Switch on disabled
//     at standstill, 5 to 8 stay in Quick stop active (default 2);
//   - a fault (InjectFault, --fault CODE) sets the error code 0x603F and the
//     error register 0x1001, enters the code into the pre-defined error field
//     0x1003 (newest at sub-index 1, at most 8; writing 0 to 0x1003:00 clears
//     it) and passes through Fault reaction active into Fault; fault reset
//     clears 0x603F and 0x1001;
//   - while powered (Operation enabled, Quick stop active) the motor delivers
//     the torque set with SetTorque (default 2 Nm); the drive shows it as iq
//     0x2FF0:18 = torque / (K / 100) in 0.1 A, K = 0x6410:0F, so the host's
//     torque from iq and K matches it;
//   - writing 0xAA55 to 0x2FFF: the write is answered, then the drive is silent
//     for kRestartSilence and comes back in its power-on state.
// As a CANopen device (CiA 301):
//   - an NMT slave (nmt.h): HandleNmt takes the commands, SDO is not served
//     while stopped; reset node is a power cycle, reset communication restores
//     the communication objects (RestoreCommunicationObjects);
//   - what it sends of its own accord goes to the subscribed DriveEvents
//     (drive_events.h): a boot-up whenever it comes up (a subscriber gets one at
//     once: the drive comes up on that bus), an EMCY with the error code and
//     the error register when an error occurs and the "no error" EMCY (code 0)
//     when a fault reset clears it (none while stopped), and a note when the
//     heartbeat time 0x1017 is written.
// Time is simulated lazily from the clock at every access.
//
// Thread-safe: every member may be called from any thread; requests are served
// one at a time, like the drive's single SDO server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cia402.h"
#include "drive_events.h"
#include "faults.h"
#include "motion.h"
#include "nmt.h"
#include "object_dictionary.h"
#include "sdo_server.h"

namespace tarvel::sim {

class Drive {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The drive's time source; tests may pass a manual clock.
    using Clock = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds kRestartSilence{1000};
    static constexpr std::chrono::milliseconds kFaultReaction{100};
    static constexpr double kDefaultTorqueNm = 2.0;
    static constexpr uint16_t kGenericError = 0x1000;

    explicit Drive(uint8_t node = 1, Clock clock = {});
    // A drive whose power-on dictionary is `power_on` (one made from a
    // description, sim/description/), which must hold the SimulatedObjects().
    Drive(uint8_t node, ObjectDictionary power_on, Clock clock = {});

    uint8_t Node() const { return node_; }

    // Serves one SDO request. No answer for a client abort, nor while the drive
    // is down (restarting) or NMT stopped.
    std::optional<SdoFrame> HandleSdo(const SdoFrame& request);

    // One NMT command (nmt_command) for node `target`, 0 for every node;
    // passed over when it is for another node or the drive is down.
    void HandleNmt(uint8_t command, uint8_t target);

    struct Communication {
        NmtState state = NmtState::PreOperational;
        std::chrono::milliseconds heartbeat{0};  // 0x1017; 0: none
        // While restarting the drive is down and sends nothing; up_at is when it is back.
        std::optional<TimePoint> up_at;
    };
    Communication CommunicationState();
    // The power-on value of the heartbeat time 0x1017, 0 .. 65535 ms; the
    // object takes it at once as well.
    void SetPowerOnHeartbeat(std::chrono::milliseconds period);

    // `events` receives what the drive sends of its own accord (see above)
    // until Unsubscribe, which must come before `events` is destroyed.
    void Subscribe(DriveEvents& events);
    void Unsubscribe(DriveEvents& events);

    void SetFaults(Faults faults);
    Faults GetFaults() const;
    void ClearFaults();
    // The faults for one answer about to be sent; counts it against Faults::count.
    Faults TakeAnswerFaults();

    // Direct access for tests and tools: no access rights, no protocol, but the
    // drive reacts to a written value as to one written over the link.
    std::optional<int64_t> ReadInt(uint32_t od);
    bool WriteInt(uint32_t od, int64_t value);
    std::optional<std::string> ReadText(uint32_t od) const;
    bool WriteText(uint32_t od, std::string text);

    PowerState State();
    // True while the drive is down after a restart command.
    bool Restarting();
    // A fault inside the drive: Fault reaction active, then Fault (after kFaultReaction).
    void TriggerFault();
    // The same with the CiA 301 error code `code` (0x2310 over-current, ...);
    // `at_once` skips the fault reaction (a drive that powers up in Fault).
    void InjectFault(uint16_t code, bool at_once = false);
    // The torque the motor delivers while powered, in Nm.
    void SetTorque(double nm);

    // Back to the power-on state, as after switching the drive off and on.
    // Faults and the torque setting stay: they belong to the test, not to the drive.
    void PowerCycle();

private:
    void PowerCycleLocked();
    // Runs the simulated time up to now: restart, fault reaction, motion; then
    // refreshes the objects the drive computes.
    void Advance();
    void Refresh();
    void AfterWrite(uint32_t od);
    void EnterState(PowerState next);
    void EnterQuickStop();
    void RecordError(uint16_t code);
    void ResetCommunication();
    std::chrono::milliseconds HeartbeatTime() const;
    void Tell(const DriveEvent& event);
    void TellHeartbeat(DriveEvent::Kind kind);
    void TellEmergency(uint16_t code);
    bool ProfilePositionEnabled() const;
    bool Halted() const { return (controlword_ & kHaltBit) != 0 && !faults_.ignore_halt; }

    static constexpr uint16_t kHaltBit = 0x0100;

    const uint8_t node_;
    const Clock clock_;
    const ObjectDictionary power_on_;
    mutable std::mutex mutex_;
    ObjectDictionary dictionary_;
    SdoServer server_;
    Faults faults_;
    NmtState nmt_ = NmtState::PreOperational;
    uint16_t power_on_heartbeat_ms_ = 0;
    std::vector<DriveEvents*> subscribers_;

    PowerState state_ = PowerState::SwitchOnDisabled;
    uint16_t controlword_ = 0;
    Motion motion_;
    TimePoint last_advance_{};
    std::optional<TimePoint> restart_until_;
    std::optional<TimePoint> fault_reaction_until_;
    // The braking of a quick stop in progress: on 0x6085, and into Switch on disabled at standstill.
    bool quick_stop_ramp_ = false;
    bool quick_stop_disables_ = false;
    double torque_nm_ = kDefaultTorqueNm;
};

}  // namespace tarvel::sim
