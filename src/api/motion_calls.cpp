// The drive motion calls. Most of them are one row of a table: which
// objects to read or write, a scale and a unit; the rest read one or two
// values and convert with a function of motion_conversions.h.
//
// Every call takes the session first, then makes its transfers in order and
// stops at the first that fails, reporting that transfer's text unchanged.
// The last-error store is not emptied on entry: each transfer empties it.
#include <array>
#include <optional>
#include <span>

#include "api/envelope.h"
#include "api/guard.h"
#include "api/motion_conversions.h"
#include "api/motion_objects.h"
#include "api/session.h"
#include "tarvel/tarvel.h"

namespace tarvel::api {

namespace {

constexpr const char* kNoSession = "no session, create port first";
constexpr const char* kQMaxOutOfRange = "q_max out of range, min 0, max 2048";
constexpr int kQMaxLimit = 2048;

Result<int64_t> Read(Client& session, int node, const DriveObject& object) {
    return session.ReadInt(node, object.od, DataType(object.type));
}

Error Write(Client& session, int node, const DriveObject& object, int64_t value) {
    return session.WriteInt(node, object.od, DataType(object.type), value);
}

// Takes the session and runs body(session) behind the exception guard.
template <typename Body>
char* WithSession(Body&& body) {
    return Guarded([&]() -> char* {
        std::shared_ptr<Client> session = getSession();
        if (!session) return jsonErrorString(kNoSession);
        return body(*session);
    });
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
};

std::optional<std::string> UnitOf(const char* unit) {
    if (unit == nullptr) return std::nullopt;
    return std::string(unit);
}

char* Run(int node, const ScaledRead& row) {
    return WithSession([&](Client& session) -> char* {
        auto x = Read(session, node, row.object);
        if (!x) return jsonError(x.error());
        return jsonOK(*x / row.divisor, UnitOf(row.unit));
    });
}

char* WriteAll(Client& session, int node, const ScaledWrite& row, int64_t value) {
    for (const DriveObject& object : row.objects) {
        if (Error err = Write(session, node, object, value * row.factor)) return jsonError(err);
    }
    return jsonOK(std::monostate{}, std::nullopt);
}

char* Run(int node, int value, const ScaledWrite& row) {
    return WithSession([&](Client& session) { return WriteAll(session, node, row, value); });
}

char* Run(int node, const ConvertedRead& row) {
    return WithSession([&](Client& session) -> char* {
        auto a = Read(session, node, row.a);
        if (!a) return jsonError(a.error());
        auto b = Read(session, node, row.b);
        if (!b) return jsonError(b.error());
        auto out = row.convert(*a, *b);
        if (!out) return jsonError(out.error());
        return jsonOK(*out, UnitOf(row.unit));
    });
}

char* Run(int node, int value, const ConvertedWrite& row) {
    return WithSession([&](Client& session) -> char* {
        auto input = Read(session, node, row.input);
        if (!input) return jsonError(input.error());
        auto out = row.convert(value, *input);
        if (!out) return jsonError(out.error());
        if (Error err = Write(session, node, row.target, *out)) return jsonError(err);
        return jsonOK(std::monostate{}, std::nullopt);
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
const ScaledWrite kSetCurrentLimit{kCurrentLimitObjects, 1};
const ScaledWrite kDriveReboot{kRebootObjects, 1};

const ConvertedRead kReadPosition{kPositionActual, kEncoderResolution, PositionDegrees, "deg"};
const ConvertedRead kReadSpeed{kVelocityActual, kEncoderResolution, SpeedDegreesPerSecond, "deg/s"};
const ConvertedRead kReadTorque{kIq, kTorqueCoefficient, TorqueNewtonMetres, "Nm"};

const ConvertedWrite kSetTargetPosition{kEncoderResolution, kTargetPosition, TargetIncrements};
const ConvertedWrite kSetProfileSpeed{kEncoderResolution, kProfileVelocity, ProfileVelocity};
const ConvertedWrite kSetProfileAcc{kEncoderResolution, kProfileAcceleration, ProfileAcceleration};
const ConvertedWrite kSetProfileDec{kEncoderResolution, kProfileDeceleration, ProfileDeceleration};

// The range check comes after the session check and before any transfer.
char* SetCmdQMax(int node, int value) {
    return WithSession([&](Client& session) -> char* {
        if (value < 0 || value > kQMaxLimit) return jsonErrorString(kQMaxOutOfRange);
        return WriteAll(session, node, kSetCurrentLimit, value);
    });
}

char* SetMaxTorque(int node, int value) {
    return WithSession([&](Client& session) -> char* {
        auto k = Read(session, node, kTorqueCoefficient);
        if (!k) return jsonError(k.error());
        auto m = Read(session, node, kMaxCurrent);
        if (!m) return jsonError(m.error());
        auto w = TorqueLimit(value, *k, *m);
        if (!w) return jsonError(w.error());
        if (Error err = Write(session, node, kCurrentLimit, *w)) return jsonError(err);
        return jsonOK(std::monostate{}, std::nullopt);
    });
}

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

TARVEL_API char* set_cmd_q_max(int node, int value) { return SetCmdQMax(node, value); }

TARVEL_API char* set_target_position(int node, int value) { return Run(node, value, kSetTargetPosition); }
TARVEL_API char* set_profile_speed(int node, int value) { return Run(node, value, kSetProfileSpeed); }
TARVEL_API char* set_profile_acc(int node, int value) { return Run(node, value, kSetProfileAcc); }
TARVEL_API char* set_profile_dec(int node, int value) { return Run(node, value, kSetProfileDec); }

TARVEL_API char* set_max_torque(int node, int value) { return SetMaxTorque(node, value); }

}  // extern "C"
