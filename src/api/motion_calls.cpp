// The drive motion calls. Most of them are one row of a table: which
// objects to read or write, a scale and a unit; the rest read one or two
// values and convert with a function of motion_conversions.h.
//
// Every call runs in the motion frame: the session, then the node and the
// value the row accepts, then its transfers in order, stopping at the first
// that fails and reporting that transfer's text unchanged. The last-error
// store is not emptied on entry: each transfer empties it.
#include <array>
#include <climits>
#include <optional>
#include <span>

#include "api/call_frame.h"
#include "api/motion_conversions.h"
#include "api/motion_objects.h"
#include "api/ranges.h"
#include "tarvel/tarvel.h"

namespace tarvel::api {

namespace {

constexpr int kQMaxLimit = 2048;

const Frame kMotionFrame{StoreRule::kClearedByTransfers, {}, true};

// The values a set call accepts; outside them it fails with `failure` and sends nothing.
struct ValueRule {
    int64_t min;
    int64_t max;
    Error ApiErrors::*failure;  // null: every int is accepted
};

constexpr ValueRule kAnyValue{INT_MIN, INT_MAX, nullptr};
constexpr ValueRule kQMaxRange{0, kQMaxLimit, &ApiErrors::QMaxOutOfRange};
constexpr ValueRule kSpeedNotNegative{0, INT_MAX, &ApiErrors::ProfileSpeedNegative};
constexpr ValueRule kAccelerationNotNegative{0, INT_MAX, &ApiErrors::ProfileAccelerationNegative};
constexpr ValueRule kDecelerationNotNegative{0, INT_MAX, &ApiErrors::ProfileDecelerationNegative};

// The node first, then the value.
Result<std::monostate> MotionChecks(const Client& session, int node, int value, const ValueRule& rule) {
    if (Error err = CheckNode(session.Nodes(), node)) return err;
    if (rule.failure != nullptr && (value < rule.min || value > rule.max)) return Errors().*rule.failure;
    return std::monostate{};
}

// body(Client&) -> Outcome: the call's transfers, after the frame's checks.
template <typename Body>
char* MotionCall(int node, int value, const ValueRule& rule, Body&& body) {
    return Call(
        kMotionFrame, [&](Client* session) { return MotionChecks(*session, node, value, rule); },
        [&](Client* session, std::monostate&) { return body(*session); });
}

Result<int64_t> Read(Client& session, int node, const DriveObject& object) {
    return session.ReadInt(node, object.od, DataType(object.type));
}

Error Write(Client& session, int node, const DriveObject& object, int64_t value) {
    return session.WriteInt(node, object.od, DataType(object.type), value);
}

std::optional<std::string> UnitOf(const char* unit) {
    if (unit == nullptr) return std::nullopt;
    return std::string(unit);
}

// One object read, divided (truncating) by `divisor`.
struct ScaledRead {
    DriveObject object;
    int64_t divisor;
    const char* unit;  // null: no unit
};

// Writes of `value` * `factor` to each object in turn.
struct ScaledWrite {
    std::span<const DriveObject> objects;
    int64_t factor;
    ValueRule accepts = kAnyValue;
};

// Two reads (a, then b) combined by a conversion.
struct ConvertedRead {
    DriveObject a;
    DriveObject b;
    Result<int64_t> (*convert)(int64_t a, int64_t b);
    const char* unit;
};

// One read of `input`, then the write of convert(value, input) to `target`.
struct ConvertedWrite {
    DriveObject input;
    DriveObject target;
    Result<int64_t> (*convert)(int64_t value, int64_t input);
    ValueRule accepts = kAnyValue;
};

char* Run(int node, const ScaledRead& row) {
    return MotionCall(node, 0, kAnyValue, [&](Client& session) -> Outcome {
        auto x = Read(session, node, row.object);
        if (!x) return x.error();
        return Reply{*x / row.divisor, UnitOf(row.unit)};
    });
}

char* Run(int node, int value, const ScaledWrite& row) {
    return MotionCall(node, value, row.accepts, [&](Client& session) -> Outcome {
        for (const DriveObject& object : row.objects) {
            if (Error err = Write(session, node, object, int64_t{value} * row.factor)) return err;
        }
        return Reply{};
    });
}

char* Run(int node, const ConvertedRead& row) {
    return MotionCall(node, 0, kAnyValue, [&](Client& session) -> Outcome {
        auto a = Read(session, node, row.a);
        if (!a) return a.error();
        auto b = Read(session, node, row.b);
        if (!b) return b.error();
        auto out = row.convert(*a, *b);
        if (!out) return out.error();
        return Reply{*out, UnitOf(row.unit)};
    });
}

char* Run(int node, int value, const ConvertedWrite& row) {
    return MotionCall(node, value, row.accepts, [&](Client& session) -> Outcome {
        auto input = Read(session, node, row.input);
        if (!input) return input.error();
        auto out = row.convert(value, *input);
        if (!out) return out.error();
        return Completed(Write(session, node, row.target, *out));
    });
}

// K, then M, then the limit; a negative torque is refused by the conversion.
char* SetMaxTorque(int node, int value) {
    return MotionCall(node, value, kAnyValue, [&](Client& session) -> Outcome {
        auto k = Read(session, node, kTorqueCoefficient);
        if (!k) return k.error();
        auto m = Read(session, node, kMaxCurrent);
        if (!m) return m.error();
        auto w = TorqueLimit(value, *k, *m);
        if (!w) return w.error();
        return Completed(Write(session, node, kCurrentLimit, *w));
    });
}

// The object lists of the writes.
constexpr std::array kOperationModeObjects{kOperationMode};
constexpr std::array kControlwordObjects{kControlword};
constexpr std::array kPositionPObjects{kPositionP};
constexpr std::array kSpeedPObjects{kSpeedP};
constexpr std::array kSpeedIObjects{kSpeedI, kSpeedIMirror};
constexpr std::array kRebootObjects{kReboot};
constexpr std::array kStiffnessObjects{kStiffness};
constexpr std::array kDampingObjects{kDamping};
constexpr std::array kCurrentLimitObjects{kCurrentLimit};

const ScaledRead kReadEncoderPpr{kEncoderResolution, 1, nullptr};
const ScaledRead kReadTorqueCoefficient{kTorqueCoefficient, 1, "Nm/Arms*100"};
const ScaledRead kReadDamping{kDamping, 10000, "kg*m^2/deg/s"};
const ScaledRead kReadStiffness{kStiffness, 1000, "kg*m^2/deg/s^2"};
const ScaledRead kReadOperationMode{kOperationMode, 1, nullptr};
const ScaledRead kReadStatusword{kStatusword, 1, nullptr};
const ScaledRead kReadIq{kIq, 10, "Arms"};
const ScaledRead kReadMaxCurrent{kMaxCurrent, 10, "AP"};

const ScaledWrite kSetOperationMode{kOperationModeObjects, 1};
const ScaledWrite kSetControlword{kControlwordObjects, 1};
const ScaledWrite kSetPositionP{kPositionPObjects, 1};
const ScaledWrite kSetSpeedP{kSpeedPObjects, 1};
const ScaledWrite kSetSpeedI{kSpeedIObjects, 1};
const ScaledWrite kSetStiffness{kStiffnessObjects, 1000};
const ScaledWrite kSetDamping{kDampingObjects, 10000};
const ScaledWrite kSetCmdQMax{kCurrentLimitObjects, 1, kQMaxRange};
const ScaledWrite kDriveReboot{kRebootObjects, 1};

const ConvertedRead kReadPosition{kPositionActual, kEncoderResolution, PositionDegrees, "deg"};
const ConvertedRead kReadSpeed{kVelocityActual, kEncoderResolution, SpeedDegreesPerSecond, "deg/s"};
const ConvertedRead kReadTorque{kIq, kTorqueCoefficient, TorqueNewtonMetres, "Nm"};

const ConvertedWrite kSetTargetPosition{kEncoderResolution, kTargetPosition, TargetIncrements};
const ConvertedWrite kSetProfileSpeed{kEncoderResolution, kProfileVelocity, ProfileVelocity, kSpeedNotNegative};
const ConvertedWrite kSetProfileAcc{kEncoderResolution, kProfileAcceleration, ProfileAcceleration,
                                    kAccelerationNotNegative};
const ConvertedWrite kSetProfileDec{kEncoderResolution, kProfileDeceleration, ProfileDeceleration,
                                    kDecelerationNotNegative};

}  // namespace

}  // namespace tarvel::api

using namespace tarvel::api;

extern "C" {

TARVEL_API char* read_encoder_ppr(int node) { return Run(node, kReadEncoderPpr); }
TARVEL_API char* read_pos_actual(int node) { return Run(node, kReadPosition); }
TARVEL_API char* read_speed_real(int node) { return Run(node, kReadSpeed); }
TARVEL_API char* read_torque(int node) { return Run(node, kReadTorque); }
TARVEL_API char* read_torque_coefficient(int node) { return Run(node, kReadTorqueCoefficient); }
TARVEL_API char* read_damping(int node) { return Run(node, kReadDamping); }
TARVEL_API char* read_stiffness(int node) { return Run(node, kReadStiffness); }
TARVEL_API char* read_operation_mode_buffer(int node) { return Run(node, kReadOperationMode); }
TARVEL_API char* read_statusword(int node) { return Run(node, kReadStatusword); }
TARVEL_API char* read_iq(int node) { return Run(node, kReadIq); }
TARVEL_API char* read_max_current(int node) { return Run(node, kReadMaxCurrent); }

TARVEL_API char* set_operation_mode(int node, int value) { return Run(node, value, kSetOperationMode); }
TARVEL_API char* set_controlword(int node, int value) { return Run(node, value, kSetControlword); }
TARVEL_API char* set_position_p(int node, int value) { return Run(node, value, kSetPositionP); }
TARVEL_API char* set_speed_p(int node, int value) { return Run(node, value, kSetSpeedP); }
TARVEL_API char* set_speed_i(int node, int value) { return Run(node, value, kSetSpeedI); }
TARVEL_API char* set_stiffness(int node, int value) { return Run(node, value, kSetStiffness); }
TARVEL_API char* set_damping(int node, int value) { return Run(node, value, kSetDamping); }
TARVEL_API char* drive_reboot(int node) { return Run(node, static_cast<int>(kRebootCommand), kDriveReboot); }
TARVEL_API char* set_cmd_q_max(int node, int value) { return Run(node, value, kSetCmdQMax); }

TARVEL_API char* set_target_position(int node, int value) { return Run(node, value, kSetTargetPosition); }
TARVEL_API char* set_profile_speed(int node, int value) { return Run(node, value, kSetProfileSpeed); }
TARVEL_API char* set_profile_acc(int node, int value) { return Run(node, value, kSetProfileAcc); }
TARVEL_API char* set_profile_dec(int node, int value) { return Run(node, value, kSetProfileDec); }

TARVEL_API char* set_max_torque(int node, int value) { return SetMaxTorque(node, value); }

}  // extern "C"
