// Conversions between the drive's internal units and the host's units.
//
// Each is computed in IEEE double, one operation at a time in the order
// written, so that results match the drive maker's tools bit for bit. Where
// a conversion has no finite value, or a value beyond the integer it becomes,
// it fails with one of the texts below instead of converting (which would be
// undefined behaviour), and the caller writes nothing.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace tarvel::api {

inline constexpr const char* kEncoderResolutionZero = "encoder resolution is 0";
inline constexpr const char* kTorqueCoefficientZero = "torque coefficient is 0";
inline constexpr const char* kMaxCurrentBelowOne = "maximum current is below 1 AP";
inline constexpr const char* kTorqueNegative = "torque must not be negative";
inline constexpr const char* kTorqueLimitOutOfRange = "torque limit out of range";
// Beyond int64; cannot happen with the drive's 16- and 32-bit objects.
inline constexpr const char* kPositionOutOfRange = "position out of range";
inline constexpr const char* kSpeedOutOfRange = "speed out of range";
inline constexpr const char* kTorqueOutOfRange = "torque out of range";
// Increments beyond the 32-bit target object 0x607A:00.
inline constexpr const char* kTargetPositionOutOfRange = "target position out of range";
// Beyond int64 with extreme inputs (a 32-bit resolution and a large value).
inline constexpr const char* kProfileSpeedOutOfRange = "profile speed out of range";
inline constexpr const char* kProfileAccelerationOutOfRange = "profile acceleration out of range";
inline constexpr const char* kProfileDecelerationOutOfRange = "profile deceleration out of range";

// Degrees from increments p with r increments per turn: trunc((p / r) * 360).
Result<int64_t> PositionDegrees(int64_t p, int64_t r);
// Degrees per second from the velocity v: trunc((((6 * v) * 1875) * 1/512) / r).
Result<int64_t> SpeedDegreesPerSecond(int64_t v, int64_t r);
// Newton-metres from iq i (0.1 A) and coefficient k: trunc(((i div 10) * k) / 100).
Result<int64_t> TorqueNewtonMetres(int64_t i, int64_t k);
// Increments from degrees: round((deg / 360) * r), refused unless it fits the
// 32-bit target object (-2147483648 ... 2147483647).
Result<int64_t> TargetIncrements(int64_t degrees, int64_t r);
// The current limit for a torque: round(((100 * sqrt(torque)) * 2048) / k / (m div 10)),
// reduced to its low 16 bits.
Result<int64_t> TorqueLimit(int64_t torque, int64_t k, int64_t m);
// Profile velocity from deg/s: round((((r * speed) * 512) / 6) / 1875).
Result<int64_t> ProfileVelocity(int64_t speed, int64_t r);
// Profile acceleration from deg/s^2: round(((r * ((360 * acc) * 65536)) / 4000) / 1000).
Result<int64_t> ProfileAcceleration(int64_t acc, int64_t r);
// The same for the deceleration.
Result<int64_t> ProfileDeceleration(int64_t dec, int64_t r);

// The rounded results of the conversions that write, before they become the
// integer of their object: for a host that checks a value against the object
// before it calls (the tool), with the same arithmetic.
double TargetIncrementsValue(int64_t degrees, int64_t r);
// Fails as TorqueLimit does for a negative torque, k = 0 and m below 10.
Result<double> TorqueLimitValue(int64_t torque, int64_t k, int64_t m);
double ProfileVelocityValue(int64_t speed, int64_t r);
double ProfileRampValue(int64_t ramp, int64_t r);

}  // namespace tarvel::api
