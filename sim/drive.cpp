#include "drive.h"

#include <algorithm>
#include <cmath>

#include "objects.h"

namespace tarvel::sim {

using namespace objects;

Drive::Drive(uint8_t node, Clock clock) : Drive(node, PowerOnDictionary(node), std::move(clock)) {}

Drive::Drive(uint8_t node, ObjectDictionary power_on, Clock clock)
    : node_(node),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      power_on_(std::move(power_on)) {
    power_on_heartbeat_ms_ = static_cast<uint16_t>(power_on_.Int(kProducerHeartbeatTime).value_or(0));
    PowerCycleLocked();
}

std::optional<SdoFrame> Drive::HandleSdo(const SdoFrame& request) {
    std::lock_guard lock(mutex_);
    Advance();
    if (restart_until_) return std::nullopt;  // switched off: hears nothing
    if (!ServesSdo(nmt_)) return std::nullopt;
    const uint8_t specifier = request[0] >> 5;
    const bool opens_transfer = specifier == 1 || specifier == 2;
    if (opens_transfer) {
        const uint32_t od = Od(static_cast<uint16_t>(request[1] | request[2] << 8), request[3]);
        if (auto it = faults_.aborts.find(od); it != faults_.aborts.end()) {
            server_.Reset();
            return AbortFrame(od, it->second);
        }
        // The error history can only be cleared: 0 is the one value 0x1003:00 takes.
        const bool nonzero = request[4] != 0 || request[5] != 0 || request[6] != 0 || request[7] != 0;
        if (specifier == 1 && od == kErrorCount && nonzero) {
            server_.Reset();
            return AbortFrame(od, abort_code::kInvalidValue);
        }
    }
    SdoServer::Reply reply = server_.Handle(request, dictionary_);
    if (reply.written) AfterWrite(*reply.written);
    return reply.answer;
}

void Drive::HandleNmt(uint8_t command, uint8_t target) {
    std::lock_guard lock(mutex_);
    Advance();
    if (restart_until_ || !NmtAddresses(target, node_)) return;
    const NmtStep step = NextNmtState(nmt_, command);
    switch (step.reset) {
        case NmtReset::Node: PowerCycleLocked(); return;
        case NmtReset::Communication: ResetCommunication(); return;
        case NmtReset::None: nmt_ = step.state; return;
    }
}

void Drive::ResetCommunication() {
    RestoreCommunicationObjects(dictionary_, power_on_);
    dictionary_.SetInt(kProducerHeartbeatTime, power_on_heartbeat_ms_);
    server_.Reset();
    nmt_ = NmtState::PreOperational;
    TellHeartbeat(DriveEvent::Kind::BootUp);
}

Drive::Communication Drive::CommunicationState() {
    std::lock_guard lock(mutex_);
    Advance();
    return {nmt_, HeartbeatTime(), restart_until_};
}

std::chrono::milliseconds Drive::HeartbeatTime() const {
    return std::chrono::milliseconds(dictionary_.Int(kProducerHeartbeatTime).value_or(0));
}

void Drive::TellHeartbeat(DriveEvent::Kind kind) { Tell({kind, {}, HeartbeatTime()}); }

void Drive::SetPowerOnHeartbeat(std::chrono::milliseconds period) {
    std::lock_guard lock(mutex_);
    power_on_heartbeat_ms_ = static_cast<uint16_t>(std::clamp<int64_t>(period.count(), 0, 0xFFFF));
    dictionary_.SetInt(kProducerHeartbeatTime, power_on_heartbeat_ms_);
    TellHeartbeat(DriveEvent::Kind::HeartbeatTime);
}

void Drive::Subscribe(DriveEvents& events) {
    std::lock_guard lock(mutex_);
    Advance();
    subscribers_.push_back(&events);
    if (restart_until_) return;  // it comes up when the restart is over
    events.Push({DriveEvent::Kind::BootUp, {}, HeartbeatTime()});
    // An error the drive came up with is reported once it is on the bus.
    const int64_t error_register = dictionary_.Int(kErrorRegister).value_or(0);
    if (error_register != 0 && SendsEmergencies(nmt_)) {
        Emergency e;
        e.code = static_cast<uint16_t>(dictionary_.Int(kErrorCode).value_or(0));
        e.error_register = static_cast<uint8_t>(error_register);
        events.Push({DriveEvent::Kind::Emergency, e});
    }
}

void Drive::Unsubscribe(DriveEvents& events) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, &events);
}

void Drive::Tell(const DriveEvent& event) {
    for (DriveEvents* s : subscribers_) s->Push(event);
}

void Drive::TellEmergency(uint16_t code) {
    if (!SendsEmergencies(nmt_)) return;
    Emergency e;
    e.code = code;
    e.error_register = static_cast<uint8_t>(dictionary_.Int(kErrorRegister).value_or(0));
    Tell({DriveEvent::Kind::Emergency, e});
}

void Drive::SetFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

Faults Drive::GetFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void Drive::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_ = Faults{};
}

Faults Drive::TakeAnswerFaults() {
    std::lock_guard lock(mutex_);
    // Copied before counting, so the last counted answer still shows the faults: with count 2, two
    // calls return them and the second clears them. A count of 0 is not decremented and holds
    // until cleared.
    Faults now = faults_;
    if (faults_.count > 0 && --faults_.count == 0) faults_.ClearAnswerFaults();
    return now;
}

std::optional<int64_t> Drive::ReadInt(uint32_t od) {
    std::lock_guard lock(mutex_);
    Advance();
    return dictionary_.Int(od);
}

bool Drive::WriteInt(uint32_t od, int64_t value) {
    std::lock_guard lock(mutex_);
    Advance();
    if (!dictionary_.SetInt(od, value)) return false;
    AfterWrite(od);
    return true;
}

std::optional<std::string> Drive::ReadText(uint32_t od) const {
    std::lock_guard lock(mutex_);
    return dictionary_.Text(od);
}

bool Drive::WriteText(uint32_t od, std::string text) {
    std::lock_guard lock(mutex_);
    if (!dictionary_.SetText(od, std::move(text))) return false;
    AfterWrite(od);
    return true;
}

PowerState Drive::State() {
    std::lock_guard lock(mutex_);
    Advance();
    return state_;
}

bool Drive::Restarting() {
    std::lock_guard lock(mutex_);
    Advance();
    return restart_until_.has_value();
}

void Drive::TriggerFault() { InjectFault(kGenericError); }

void Drive::InjectFault(uint16_t code, bool at_once) {
    std::lock_guard lock(mutex_);
    Advance();
    RecordError(code);
    // An error that arrives during a fault is recorded, but does not restart the reaction time.
    // With at_once a reaction under way is cut short, as EnterState drops its deadline.
    if (at_once) {
        EnterState(PowerState::Fault);
    } else if (state_ != PowerState::Fault && state_ != PowerState::FaultReactionActive) {
        EnterState(PowerState::FaultReactionActive);
    }
    Refresh();
}

void Drive::RecordError(uint16_t code) {
    dictionary_.SetInt(kErrorCode, code);
    // Bit 0 is set for every error; the code's class adds its own bit.
    uint8_t reg = 0x01;
    if ((code & 0xF000) == 0x2000) reg |= 0x02;
    if ((code & 0xF000) == 0x3000) reg |= 0x04;
    if ((code & 0xF000) == 0x4000) reg |= 0x08;
    if ((code & 0xFF00) == 0x8100) reg |= 0x10;
    if ((code & 0xFF00) == 0xFF00) reg |= 0x80;
    dictionary_.SetInt(kErrorRegister, reg);
    // Newest first: the older entries move one sub-index down, the oldest drops out.
    for (uint8_t n = kErrorHistoryDepth; n > 1; --n)
        dictionary_.SetInt(ErrorHistory(n), dictionary_.Int(ErrorHistory(static_cast<uint8_t>(n - 1))).value_or(0));
    dictionary_.SetInt(ErrorHistory(1), code);
    const int64_t count = dictionary_.Int(kErrorCount).value_or(0);
    dictionary_.SetInt(kErrorCount, std::min<int64_t>(count + 1, kErrorHistoryDepth));
    TellEmergency(code);
}

void Drive::SetTorque(double nm) {
    std::lock_guard lock(mutex_);
    Advance();
    torque_nm_ = nm;
    Refresh();
}

void Drive::PowerCycle() {
    std::lock_guard lock(mutex_);
    PowerCycleLocked();
}

void Drive::PowerCycleLocked() {
    dictionary_ = power_on_;
    dictionary_.SetInt(kProducerHeartbeatTime, power_on_heartbeat_ms_);
    server_.Reset();
    nmt_ = NmtState::PreOperational;
    state_ = PowerState::SwitchOnDisabled;
    controlword_ = 0;
    motion_.Reset();
    restart_until_.reset();
    fault_reaction_until_.reset();
    quick_stop_ramp_ = quick_stop_disables_ = false;
    last_advance_ = clock_();
    Refresh();
    TellHeartbeat(DriveEvent::Kind::BootUp);
}

void Drive::Advance() {
    const TimePoint now = clock_();
    if (restart_until_) {
        // While the drive is down nothing moves and last_advance_ stays put; PowerCycleLocked sets
        // it on return.
        if (now < *restart_until_) return;
        PowerCycleLocked();  // the drive is back
        return;
    }
    if (fault_reaction_until_ && now >= *fault_reaction_until_) EnterState(PowerState::Fault);
    const double seconds = std::chrono::duration<double>(now - last_advance_).count();
    last_advance_ = now;
    const auto u32 = [&](uint32_t od) { return static_cast<uint32_t>(dictionary_.Int(od).value_or(0)); };
    const uint32_t braking = quick_stop_ramp_ ? u32(kQuickStopDeceleration) : u32(kProfileDeceleration);
    motion_.Advance(seconds, ProfileFromInternal(u32(kProfileVelocity), u32(kProfileAcceleration), braking));
    // Checked after the motion step, because that step may be the one that brings the motor to
    // standstill.
    if (state_ == PowerState::QuickStopActive && quick_stop_disables_ && !motion_.Moving())
        EnterState(PowerState::SwitchOnDisabled);
    Refresh();
}

bool Drive::ProfilePositionEnabled() const {
    return state_ == PowerState::OperationEnabled && dictionary_.Int(kModeOfOperation) == 1;
}

void Drive::Refresh() {
    uint16_t status = StatusBits(state_);
    const bool powered = state_ == PowerState::OperationEnabled || state_ == PowerState::QuickStopActive;
    if (powered && motion_.TargetReached()) status |= status_bit::kTargetReached;
    dictionary_.SetInt(kStatusword, status);
    dictionary_.SetInt(kPositionActual, std::llround(motion_.Position()));
    dictionary_.SetInt(kVelocityActual, std::llround(motion_.Velocity() * kVelocityUnitsPerIncrementPerSecond));
    // iq in 0.1 A from the torque and K in Nm/A * 100; none without a coefficient.
    const double k = static_cast<double>(dictionary_.Int(kTorqueCoefficient).value_or(0));
    // The factor 1000 is 100 for the scale of K times 10 for tenths of an ampere: 2 Nm with K = 50
    // gives 2 * 1000 / 50 = 40, that is 4.0 A.
    const double iq = powered && k > 0 ? std::round(torque_nm_ * 1000 / k) : 0;
    // Clamped to the signed 16-bit range, so a tiny K or a huge torque saturates instead of
    // wrapping.
    dictionary_.SetInt(kIq, static_cast<int64_t>(std::clamp(iq, -32768.0, 32767.0)));
}

// Called from EnterState once state_ is Quick stop active, so the nested EnterState calls see a
// real change and also clear both flags. Option 2 sets both flags, 5 sets neither, 6 sets only the
// ramp.
void Drive::EnterQuickStop() {
    // Quick stop option code 0x605A (CiA 402).
    const int64_t option = dictionary_.Int(kQuickStopOption).value_or(2);
    quick_stop_ramp_ = !(option == 1 || option == 5);
    quick_stop_disables_ = option >= 0 && option <= 4;
    if (option == 0) {
        motion_.Stop();
        EnterState(PowerState::SwitchOnDisabled);
        return;
    }
    motion_.Halt();
    // A motor already at rest has nothing to brake, so it passes on now instead of at the next
    // Advance.
    if (quick_stop_disables_ && !motion_.Moving()) EnterState(PowerState::SwitchOnDisabled);
}

void Drive::EnterState(PowerState next) {
    // Writing the same command again must not restart a reaction time or a braking in progress.
    if (next == state_) return;
    const PowerState before = state_;
    state_ = next;
    // A deadline left over from an earlier fault reaction would make Advance force a later state
    // into Fault.
    fault_reaction_until_.reset();
    if (next != PowerState::QuickStopActive) quick_stop_ramp_ = quick_stop_disables_ = false;
    if (next == PowerState::FaultReactionActive) fault_reaction_until_ = clock_() + kFaultReaction;
    if (next == PowerState::QuickStopActive) {
        EnterQuickStop();
    } else if (next == PowerState::FaultReactionActive) {
        motion_.Halt();
    } else if (next != PowerState::OperationEnabled) {
        motion_.Stop();
    } else if (before != PowerState::QuickStopActive) {
        // Coming back from a quick stop skips this, so a motor still braking is not stopped dead.
        motion_.Stop();  // newly enabled: hold where the motor stands
    }
}

void Drive::AfterWrite(uint32_t od) {
    const int64_t value = dictionary_.Int(od).value_or(0);
    if (od == kControlword) {
        const auto cw = static_cast<uint16_t>(value);
        const uint16_t previous = controlword_;
        controlword_ = cw;
        const PowerState before = state_;
        EnterState(NextPowerState(state_, cw, previous));
        if (before == PowerState::Fault && state_ != PowerState::Fault) {
            dictionary_.SetInt(kErrorCode, 0);
            dictionary_.SetInt(kErrorRegister, 0);
            TellEmergency(0x0000);  // error reset: no error any more
        }
        const bool new_set_point = (cw & 0x10) && !(previous & 0x10);
        if (Halted() && state_ == PowerState::OperationEnabled) {
            motion_.Halt();
        } else if (new_set_point && ProfilePositionEnabled()) {
            motion_.MoveTo(static_cast<double>(dictionary_.Int(kTargetPosition).value_or(0)));
        }
    } else if (od == kModeOfOperation) {
        dictionary_.SetInt(kModeDisplay, value);
        if (value != 1 && motion_.Moving()) motion_.Halt();
    } else if (od == kTargetPosition) {
        if (ProfilePositionEnabled() && !Halted()) motion_.MoveTo(static_cast<double>(value));
    } else if (od == kErrorCount) {
        for (uint8_t n = 1; n <= kErrorHistoryDepth; ++n) dictionary_.SetInt(ErrorHistory(n), 0);
    } else if (od == kProducerHeartbeatTime) {
        TellHeartbeat(DriveEvent::Kind::HeartbeatTime);
    } else if (od == kRestart && value == 0xAA55) {
        restart_until_ = clock_() + kRestartSilence;
    }
    Refresh();
}

}  // namespace tarvel::sim
