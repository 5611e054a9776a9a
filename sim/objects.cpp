/*
 * Builds the dictionary a drive starts with, one Define call per object giving type, access right,
 * default and label. Each call of PowerOnDictionary returns a fresh copy, so power-on values come
 * back by replacing the old dictionary. Some defaults depend on each other: the profile values are
 * worked out for the default encoder resolution, and the sub-index 0 entries must follow the
 * sub-indices defined beside them.
 */
#include "objects.h"

namespace tarvel::sim {

namespace {

// The braces fill Entry by position, so the order here and in Text must follow its member order.
Entry Int(Type type, Access access, int64_t value, const char* name) { return Entry{type, access, value, {}, name}; }

// The default is read as a C string and ends at its first zero byte, although an entry's text may
// hold zero bytes.
Entry Text(Access access, const char* text, const char* name) { return Entry{Type::Text, access, 0, text, name}; }

}  // namespace

ObjectDictionary PowerOnDictionary() {
    using namespace objects;
    constexpr auto ro = Access::ReadOnly;
    constexpr auto wo = Access::WriteOnly;
    constexpr auto rw = Access::ReadWrite;
    ObjectDictionary d;
    d.Define(kDeviceType, Int(Type::U32, ro, 0x00020192, "device type"));
    d.Define(kErrorRegister, Int(Type::U8, ro, 0, "error register"));
    d.Define(kErrorCount, Int(Type::U8, rw, 0, "pre-defined error field: number of errors"));
    // Sub-indices 1 to 8 start at 0, in step with the error count of 0 above.
    for (uint8_t n = 1; n <= kErrorHistoryDepth; ++n)
        d.Define(ErrorHistory(n), Int(Type::U32, ro, 0, "pre-defined error field"));
    d.Define(kDeviceName, Text(rw, "Tarvel simulated servo drive", "device name"));
    d.Define(kHardwareVersion, Text(ro, "SIM-HW 1.0", "hardware version"));
    d.Define(kSoftwareVersion, Text(ro, "SIM-FW 0.1.0", "software version"));

    d.Define(kIq, Int(Type::I16, ro, 0, "iq"));
    d.Define(kRestart, Int(Type::U16, rw, 0, "restart"));
    d.Define(kControlword, Int(Type::U16, rw, 0, "controlword"));
    // Switch on disabled, remote: the state a drive reaches by itself after power-on.
    d.Define(kStatusword, Int(Type::U16, ro, 0x0240, "statusword"));
    d.Define(kErrorCode, Int(Type::U16, ro, 0, "error code"));
    d.Define(kQuickStopOption, Int(Type::I16, rw, 2, "quick stop option code"));
    d.Define(kModeOfOperation, Int(Type::I8, rw, 1, "modes of operation"));
    // Shows the same mode as the entry above; change both defaults together.
    d.Define(kModeDisplay, Int(Type::I8, ro, 1, "modes of operation display"));
    d.Define(kPositionActual, Int(Type::I32, ro, 0, "position actual value"));
    d.Define(kVelocityActual, Int(Type::I32, ro, 0, "velocity actual value"));
    d.Define(kCurrentLimit, Int(Type::U16, rw, 1000, "max current (q_max)"));
    d.Define(kTargetPosition, Int(Type::I32, rw, 0, "target position"));
    d.Define(Od(0x607D, 0x00), Int(Type::U8, ro, 1, "highest sub-index"));
    d.Define(kDamping, Int(Type::I32, rw, 0, "damping"));
    // 360 deg/s and 1440 deg/s^2 at R = 10000: a quarter turn takes half a second.
    d.Define(kProfileVelocity, Int(Type::U32, rw, 163840, "profile velocity"));
    // 1440 deg/s^2 is 40000 increments/s^2 at R = 10000, times 2123.3664 gives 84934656. Reaching
    // 10000 increments/s takes 0.25 s and 1250 increments, so a quarter turn of 2500 is all ramp,
    // up and down.
    d.Define(kProfileAcceleration, Int(Type::U32, rw, 84934656, "profile acceleration"));
    d.Define(kProfileDeceleration, Int(Type::U32, rw, 84934656, "profile deceleration"));
    // Twice the profile deceleration: 2880 deg/s^2 at R = 10000.
    d.Define(kQuickStopDeceleration, Int(Type::U32, rw, 169869312, "quick stop deceleration"));
    // The highest sub-index, not a count: only 1, 2 and 7 are defined below it. In the same way
    // 0x13 at 0x60FB belongs to the stiffness object.
    d.Define(Od(0x60F9, 0x00), Int(Type::U8, ro, 7, "highest sub-index"));
    d.Define(kSpeedP, Int(Type::U16, rw, 100, "speed loop P"));
    d.Define(kSpeedI, Int(Type::U16, rw, 10, "speed loop I"));
    d.Define(kSpeedI2, Int(Type::U16, rw, 10, "speed loop I (second set)"));
    d.Define(Od(0x60FB, 0x00), Int(Type::U8, ro, 0x13, "highest sub-index"));
    d.Define(kPositionP, Int(Type::I16, rw, 50, "position loop P"));
    d.Define(kStiffness, Int(Type::I32, rw, 0, "stiffness"));
    d.Define(Od(0x6410, 0x00), Int(Type::U8, ro, 0x0F, "highest sub-index"));
    // The profile defaults are in increments, so their meaning in degrees changes with this value:
    // at 20000 the same profile velocity would be 180 deg/s instead of 360.
    d.Define(kEncoderResolution, Int(Type::U32, rw, 10000, "encoder resolution"));
    d.Define(kTorqueCoefficient, Int(Type::U16, rw, 100, "torque coefficient"));
    d.Define(Od(0x6510, 0x00), Int(Type::U8, ro, 3, "highest sub-index"));
    d.Define(kMaxCurrent, Int(Type::U16, rw, 100, "max current"));

    d.Define(kTestText, Text(rw, "", "test text"));
    d.Define(kTestTextReadOnly, Text(ro, "read-only text", "test text, read-only"));
    d.Define(Od(0x2110, 0x00), Int(Type::U8, ro, 6, "highest sub-index"));
    d.Define(kTestI8, Int(Type::I8, rw, 0, "test I8"));
    d.Define(kTestI16, Int(Type::I16, rw, 0, "test I16"));
    d.Define(kTestI32, Int(Type::I32, rw, 0, "test I32"));
    d.Define(kTestU8, Int(Type::U8, rw, 0, "test U8"));
    d.Define(kTestU16, Int(Type::U16, rw, 0, "test U16"));
    d.Define(kTestU32, Int(Type::U32, rw, 0, "test U32"));
    // The four bytes all differ, so a swapped byte order shows in the value read.
    d.Define(kTestReadOnly, Int(Type::U32, ro, 0x12345678, "test read-only"));
    // Readable() is false for this entry, yet Int still returns its value, since direct access
    // ignores the access right.
    d.Define(kTestWriteOnly, Int(Type::U32, wo, 0, "test write-only"));
    d.Define(kTestTextWriteOnly, Text(wo, "", "test text, write-only"));
    return d;
}

}  // namespace tarvel::sim
