#include "commands/limits.h"

#include <cstdio>

#include "api/motion_conversions.h"
#include "commands/report.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

constexpr int kMaxCurrentObject = 0x651003;  // M, in 0.1 AP

// The object a conversion writes, and the values it holds.
struct Target {
    const char* failure;  // the library's word for it: "target position out of range"
    const char* unit;     // of the value given
    const char* result;   // what the value becomes: "increments"
    const char* object;
    double min;
    double max;
};

constexpr Target kTargets[] = {
    {"target position out of range", "deg", "increments", "0x607A:00", -2147483648.0, 2147483647.0},
    {"profile speed out of range", "deg/s", "in the drive's unit", "0x6081:00", 0, 4294967295.0},
    {"profile acceleration out of range", "deg/s^2", "in the drive's unit", "0x6083:00", 0, 4294967295.0},
    {"profile deceleration out of range", "deg/s^2", "in the drive's unit", "0x6084:00", 0, 4294967295.0},
    {"torque limit out of range", "Nm", "as current limit", "0x6073:00", 0, 65535.0},
};

std::string Whole(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// A value the drive reports, read for the conversion; false once it printed why not.
bool ReadInput(const Context& ctx, char* result, int64_t& out) {
    Envelope env = TakeResult(result);
    if (!Poll(ctx, env)) return false;
    out = DataInt(env);
    return true;
}

}  // namespace

bool CheckConverted(const Context& ctx, Converted what, int64_t value) {
    const Target& t = kTargets[static_cast<int>(what)];
    double result = 0;
    std::string basis;
    if (what == Converted::MaxTorque) {
        char u16[] = "U16";
        int64_t k = 0, m = 0;
        if (!ReadInput(ctx, read_torque_coefficient(ctx.node), k) ||
            !ReadInput(ctx, read_int(ctx.node, kMaxCurrentObject, u16), m))
            return false;
        Result<double> w = api::TorqueLimitValue(value, k, m);
        // What has no value at all the library refuses itself, in its own words.
        if (!w) return true;
        result = *w;
        basis = "at torque coefficient " + std::to_string(k) + " Nm/Arms*100 and maximum current " +
                std::to_string(m / 10) + " AP";
    } else {
        int64_t r = 0;
        if (!ReadInput(ctx, read_encoder_ppr(ctx.node), r)) return false;
        result = what == Converted::TargetPosition ? api::TargetIncrementsValue(value, r)
                 : what == Converted::ProfileSpeed ? api::ProfileVelocityValue(value, r)
                                                   : api::ProfileRampValue(value, r);
        basis = "at " + std::to_string(r) + " increments per turn";
    }
    if (result >= t.min && result <= t.max) return true;
    PrintError(ctx, std::string(t.failure) + ": " + std::to_string(value) + " " + t.unit + " is " + Whole(result) +
                        " " + t.result + " " + basis + "; " + t.object + " holds " + Whole(t.min) + " .. " +
                        Whole(t.max) + ", nothing was written");
    return false;
}

}  // namespace tarvel::tool
