#include "api/motion_conversions.h"

#include <cmath>

namespace tarvel::api {

namespace {

// 2^63 is exact in double; every double below it (and at or above -2^63)
// converts to int64 without overflow.
constexpr double kInt64Limit = 9223372036854775808.0;

Result<int64_t> ToInt64(double value, const char* out_of_range) {
    // The negated condition also catches NaN, since both comparisons are then false.
    if (!(value >= -kInt64Limit && value < kInt64Limit)) return Error::New(out_of_range);
    return static_cast<int64_t>(value);
}

double D(int64_t n) { return static_cast<double>(n); }

}  // namespace

double TargetIncrementsValue(int64_t degrees, int64_t r) { return std::round((D(degrees) / 360.0) * D(r)); }

Result<double> TorqueLimitValue(int64_t torque, int64_t k, int64_t m) {
    if (torque < 0) return Error::New(kTorqueNegative);
    if (k == 0) return Error::New(kTorqueCoefficientZero);
    const int64_t q = m / 10;
    if (q == 0) return Error::New(kMaxCurrentBelowOne);
    return std::round(((100.0 * std::sqrt(D(torque))) * 2048.0) / D(k) / D(q));
}

double ProfileVelocityValue(int64_t speed, int64_t r) {
    return std::round((((D(r) * D(speed)) * 512.0) / 6.0) / 1875.0);
}

double ProfileRampValue(int64_t ramp, int64_t r) {
    return std::round(((D(r) * ((360.0 * D(ramp)) * 65536.0)) / 4000.0) / 1000.0);
}

Result<int64_t> PositionDegrees(int64_t p, int64_t r) {
    if (r == 0) return Error::New(kEncoderResolutionZero);
    // Truncation goes toward zero on both sides: with r 10000, p 2499 is 89.964 and gives 89, and
    // -2499 gives -89.
    return ToInt64(std::trunc((D(p) / D(r)) * 360.0), kPositionOutOfRange);
}

Result<int64_t> SpeedDegreesPerSecond(int64_t v, int64_t r) {
    if (r == 0) return Error::New(kEncoderResolutionZero);
    return ToInt64(std::trunc((((6.0 * D(v)) * 1875.0) * 0.001953125) / D(r)), kSpeedOutOfRange);
}

Result<int64_t> TorqueNewtonMetres(int64_t i, int64_t k) {
    // Integer division drops the tenths first: i 19 counts as 1, and with k 250 the 2.5 truncates
    // to 2.
    const int64_t q = i / 10;
    return ToInt64(std::trunc((D(q) * D(k)) / 100.0), kTorqueOutOfRange);
}

Result<int64_t> TargetIncrements(int64_t degrees, int64_t r) {
    // The target object is 32 bits wide: a value beyond it would reach the
    // drive wrapped, as a position the caller never asked for.
    const double increments = TargetIncrementsValue(degrees, r);
    if (!(increments >= -2147483648.0 && increments <= 2147483647.0)) return Error::New(kTargetPositionOutOfRange);
    return static_cast<int64_t>(increments);
}

Result<int64_t> TorqueLimit(int64_t torque, int64_t k, int64_t m) {
    Result<double> rounded = TorqueLimitValue(torque, k, m);
    if (!rounded) return rounded.error();
    const double w = *rounded;
    if (!(w >= -2147483648.0 && w <= 2147483647.0)) return Error::New(kTorqueLimitOutOfRange);
    // w modulo 65536, as the 16-bit object takes it.
    return static_cast<int64_t>(static_cast<uint16_t>(static_cast<int32_t>(w)));
}

Result<int64_t> ProfileVelocity(int64_t speed, int64_t r) {
    return ToInt64(ProfileVelocityValue(speed, r), kProfileSpeedOutOfRange);
}

Result<int64_t> ProfileAcceleration(int64_t acc, int64_t r) {
    return ToInt64(ProfileRampValue(acc, r), kProfileAccelerationOutOfRange);
}

Result<int64_t> ProfileDeceleration(int64_t dec, int64_t r) {
    return ToInt64(ProfileRampValue(dec, r), kProfileDecelerationOutOfRange);
}

}  // namespace tarvel::api
