// The unit conversions on their own, including the values that have no
// finite or representable result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/motion_conversions.h"

namespace tarvel::api {
namespace {

// Checks the unit conversions as plain calls, with no drive or session behind them. A row holds a
// result that was already computed while its table was built, next to the number it must equal,
// and a shared helper compares the rows one by one. The last case does the same for inputs that
// must give an error text instead of a number.
struct Row {
    const char* what;
    Result<int64_t> got;
    int64_t want;
};

// The check for a value comes before the dereference, which needs one. When it fails it leaves
// this helper, so the rest of that table goes unchecked.
void ExpectRows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.got.ok()) << row.got.error().Message();
        EXPECT_EQ(*row.got, row.want);
    }
}

constexpr int64_t kU32Max = 4294967295;

TEST(Conversions, Position) {
    // Increments / resolution * 360, cut toward zero: 2500 / 10000 * 360 is 90, and -3 / 1000 *
    // 360 is -1.08, which gives -1.
    ExpectRows({
        {"quarter turn", PositionDegrees(2500, 10000), 90},
        {"-0.36 truncates to 0", PositionDegrees(-1, 1000), 0},
        {"-1.08 truncates toward zero", PositionDegrees(-3, 1000), -1},
        {"full turn", PositionDegrees(10000, 10000), 360},
        {"most negative increment count", PositionDegrees(INT32_MIN, 1), int64_t{INT32_MIN} * 360},
        // (7 / 5) * 360 is 503.99999999999994 in double; 7 * 360 / 5 would be 504.
        {"division before multiplication", PositionDegrees(7, 5), 503},
    });
}

TEST(Conversions, Speed) {
    // The rows share the factor 21.97265625 (11250 / 512) on speed / resolution: 512 / 1875 gives
    // 6, and the last row's ratio of about 0.5 gives 10.98, cut to 10.
    ExpectRows({
        {"6 deg/s", SpeedDegreesPerSecond(512, 1875), 6},
        {"219.7265625 truncates", SpeedDegreesPerSecond(100000, 10000), 219},
        {"negative truncates toward zero", SpeedDegreesPerSecond(-100000, 10000), -219},
        {"largest resolution", SpeedDegreesPerSecond(INT32_MAX, kU32Max), 10},
    });
}

TEST(Conversions, Torque) {
    // The current is divided by 10 on integers before the coefficient / 100 applies: 32767 becomes
    // 3276, and 3276 * 65535 / 100 is 2146926.6, cut to 2146926.
    ExpectRows({
        {"integer division by 10 first", TorqueNewtonMetres(19, 100), 1},
        {"-15 div 10 is -1", TorqueNewtonMetres(-15, 150), -1},
        {"coefficient 0", TorqueNewtonMetres(500, 0), 0},
        {"largest", TorqueNewtonMetres(32767, 65535), 2146926},
    });
}

TEST(Conversions, TargetPosition) {
    ExpectRows({
        {"90 deg of 10000", TargetIncrements(90, 10000), 2500},
        {"2.777 rounds up", TargetIncrements(1, 1000), 3},
        {"-2.777 rounds down", TargetIncrements(-1, 1000), -3},
        {"half rounds away from zero", TargetIncrements(1, 180), 1},
        {"negative half rounds away from zero", TargetIncrements(-1, 180), -1},
        {"resolution 0", TargetIncrements(90, 0), 0},
        // The target object is 32 bits: its ends are reached, not passed.
        {"-180 deg of the largest resolution is the smallest target", TargetIncrements(-180, kU32Max), INT32_MIN},
        {"the largest target", TargetIncrements(INT32_MAX, 360), INT32_MAX},
        {"the smallest target", TargetIncrements(INT32_MIN, 360), INT32_MIN},
    });
}

TEST(Conversions, TorqueLimit) {
    // 100 * sqrt(torque) * 2048 / K / (M div 10): the first row is 100 * 2 * 2048 / 100 / 10 =
    // 409.6.
    ExpectRows({
        {"409.6 rounds to 410", TorqueLimit(4, 100, 100), 410},
        {"zero torque", TorqueLimit(0, 100, 100), 0},
        {"M div 10 on integers: 19 -> 1", TorqueLimit(1, 100, 19), 2048},
        // 100 * sqrt(2^31 - 1) * 2048 / 100 / 100 = 949062.65...: 949063 is 14 * 65536 + 31559.
        {"low 16 bits", TorqueLimit(INT32_MAX, 100, 1000), 31559},
        {"exactly 65536 wraps to 0", TorqueLimit(102400, 100, 100), 0},
    });
}

TEST(Conversions, ProfileSpeedAndRamps) {
    // Profile speed inverts the speed conversion: 360 * 10000 / 21.97265625 = 163840.
    ExpectRows({
        {"360 deg/s", ProfileVelocity(360, 10000), 163840},
        {"negative speed", ProfileVelocity(-360, 10000), -163840},
        {"58982.4 rounds down", ProfileAcceleration(1, 10000), 58982},
        {"deceleration uses the same formula", ProfileDeceleration(1, 10000), 58982},
        {"negative acceleration", ProfileAcceleration(-1, 10000), -58982},
        {"largest speed stays inside 64 bits", ProfileVelocity(INT32_MAX, kU32Max), 419765909295209792},
    });
}

// No finite value, or one beyond the integer it becomes: an error text
// instead of an undefined conversion.
TEST(Conversions, NoRepresentableValue) {
    struct Case {
        const char* what;
        Result<int64_t> got;
        const char* want;
    } cases[] = {
        {"position with R = 0", PositionDegrees(2500, 0), "encoder resolution is 0"},
        {"position 0 with R = 0 (0/0)", PositionDegrees(0, 0), "encoder resolution is 0"},
        {"speed with R = 0", SpeedDegreesPerSecond(512, 0), "encoder resolution is 0"},
        {"negative torque", TorqueLimit(-1, 100, 100), "torque must not be negative"},
        {"negative torque is checked first", TorqueLimit(-4, 0, 0), "torque must not be negative"},
        {"K = 0", TorqueLimit(4, 0, 100), "torque coefficient is 0"},
        {"K = 0 and torque 0 (0/0)", TorqueLimit(0, 0, 100), "torque coefficient is 0"},
        {"M = 9", TorqueLimit(4, 100, 9), "maximum current is below 1 AP"},
        {"M = 0", TorqueLimit(4, 100, 0), "maximum current is below 1 AP"},
        {"limit beyond 32 bits", TorqueLimit(INT32_MAX, 1, 10), "torque limit out of range"},
        {"acceleration beyond 64 bits", ProfileAcceleration(INT32_MAX, kU32Max), "profile acceleration out of range"},
        {"negative acceleration beyond 64 bits", ProfileAcceleration(INT32_MIN, kU32Max),
         "profile acceleration out of range"},
        {"deceleration beyond 64 bits", ProfileDeceleration(INT32_MAX, kU32Max), "profile deceleration out of range"},
        {"target beyond 64 bits", TargetIncrements(INT64_MAX, INT64_MAX), "target position out of range"},
        // 2147483647.5 rounds away from zero to 2^31, one past the 32-bit target.
        {"target one past 32 bits", TargetIncrements(180, kU32Max), "target position out of range"},
        {"target beyond 32 bits", TargetIncrements(INT32_MAX, 361), "target position out of range"},
        {"target below 32 bits", TargetIncrements(INT32_MIN, 361), "target position out of range"},
        {"target far below 32 bits", TargetIncrements(INT32_MIN, kU32Max), "target position out of range"},
        {"speed beyond 64 bits", ProfileVelocity(INT64_MAX, INT64_MAX), "profile speed out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.got.ok());
        EXPECT_EQ(c.got.error().Message(), c.want);
    }
}

}  // namespace
}  // namespace tarvel::api
