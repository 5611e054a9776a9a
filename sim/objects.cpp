#include "objects.h"

namespace tarvel::sim {

namespace {

Entry Int(Type type, Access access, int64_t value, const char* name) {
    return Entry{type, access, value, {}, name, {}, {}};
}

Entry Text(Access access, const char* text, const char* name) {
    return Entry{Type::Text, access, 0, text, name, {}, {}};
}

// Sub-index 0 of a record or array: its highest sub-index, read-only.
Entry HighestSubIndex(uint8_t highest) { return Int(Type::U8, Access::ReadOnly, highest, "Highest sub-index supported"); }

bool IsCommunicationObject(uint32_t od) { return IndexOf(od) >= 0x1000 && IndexOf(od) <= 0x1FFF; }

}  // namespace

ObjectDictionary PowerOnDictionary(uint8_t node) {
    using namespace objects;
    constexpr auto ro = Access::ReadOnly;
    constexpr auto wo = Access::WriteOnly;
    constexpr auto rw = Access::ReadWrite;
    ObjectDictionary d;
    // Communication profile (CiA 301).
    d.Define(kDeviceType, Int(Type::U32, ro, 0x00020192, "Device type"));
    d.Define(kErrorRegister, Int(Type::U8, ro, 0, "Error register"));
    d.NameObject(0x1003, "Pre-defined error field", ObjectKind::Array);
    d.Define(kErrorCount, Int(Type::U8, rw, 0, "Number of errors"));
    for (uint8_t n = 1; n <= kErrorHistoryDepth; ++n)
        d.Define(ErrorHistory(n), Int(Type::U32, ro, 0, "Standard error field"));
    d.Define(kDeviceName, Text(rw, "Tarvel simulated servo drive", "Manufacturer device name"));
    d.Define(kHardwareVersion, Text(ro, "SIM-HW 1.0", "Manufacturer hardware version"));
    d.Define(kSoftwareVersion, Text(ro, "SIM-FW 0.1.0", "Manufacturer software version"));
    d.Define(kProducerHeartbeatTime, Int(Type::U16, rw, 0, "Producer heartbeat time"));
    d.NameObject(0x1018, "Identity object");
    d.Define(Od(0x1018, 0x00), HighestSubIndex(4));
    d.Define(kVendorId, Int(Type::U32, ro, 0, "Vendor-ID"));
    d.Define(kProductCode, Int(Type::U32, ro, 0x00000001, "Product code"));
    d.Define(kRevisionNumber, Int(Type::U32, ro, 0x00010000, "Revision number"));
    d.Define(kSerialNumber, Int(Type::U32, ro, node, "Serial number"));

    // The drive maker's own objects.
    d.NameObject(0x2FF0, "Current values");
    d.Define(Od(0x2FF0, 0x00), HighestSubIndex(0x18));
    d.Define(kIq, Int(Type::I16, ro, 0, "Quadrature current"));
    d.Define(kRestart, Int(Type::U16, rw, 0, "Restart"));

    // Drive profile (CiA 402), with the maker's use of some objects.
    d.Define(kControlword, Int(Type::U16, rw, 0, "Controlword"));
    // Switch on disabled, remote: the state a drive reaches by itself after power-on.
    d.Define(kStatusword, Int(Type::U16, ro, 0x0240, "Statusword"));
    d.Define(kErrorCode, Int(Type::U16, ro, 0, "Error code"));
    d.Define(kQuickStopOption, Int(Type::I16, rw, 2, "Quick stop option code"));
    d.Define(kModeOfOperation, Int(Type::I8, rw, 1, "Modes of operation"));
    d.Define(kModeDisplay, Int(Type::I8, ro, 1, "Modes of operation display"));
    d.Define(kPositionActual, Int(Type::I32, ro, 0, "Position actual internal value"));
    d.Define(kVelocityActual, Int(Type::I32, ro, 0, "Velocity actual value"));
    d.Define(kCurrentLimit, Int(Type::U16, rw, 1000, "Max current"));
    d.Define(kTargetPosition, Int(Type::I32, rw, 0, "Target position"));
    d.NameObject(0x607D, "Damping");
    d.Define(Od(0x607D, 0x00), HighestSubIndex(1));
    d.Define(kDamping, Int(Type::I32, rw, 0, "Damping"));
    // 360 deg/s and 1440 deg/s^2 at R = 10000: a quarter turn takes half a second.
    d.Define(kProfileVelocity, Int(Type::U32, rw, 163840, "Profile velocity"));
    d.Define(kProfileAcceleration, Int(Type::U32, rw, 84934656, "Profile acceleration"));
    d.Define(kProfileDeceleration, Int(Type::U32, rw, 84934656, "Profile deceleration"));
    // Twice the profile deceleration: 2880 deg/s^2 at R = 10000.
    d.Define(kQuickStopDeceleration, Int(Type::U32, rw, 169869312, "Quick stop deceleration"));
    d.NameObject(0x60F9, "Velocity control parameter set");
    d.Define(Od(0x60F9, 0x00), HighestSubIndex(7));
    d.Define(kSpeedP, Int(Type::U16, rw, 100, "Speed loop P gain"));
    d.Define(kSpeedI, Int(Type::U16, rw, 10, "Speed loop I gain"));
    d.Define(kSpeedI2, Int(Type::U16, rw, 10, "Speed loop I gain, second set"));
    d.NameObject(0x60FB, "Position control parameter set");
    d.Define(Od(0x60FB, 0x00), HighestSubIndex(0x13));
    d.Define(kPositionP, Int(Type::I16, rw, 50, "Position loop P gain"));
    d.Define(kStiffness, Int(Type::I32, rw, 0, "Stiffness"));
    d.NameObject(0x6410, "Motor data");
    d.Define(Od(0x6410, 0x00), HighestSubIndex(0x0F));
    d.Define(kEncoderResolution, Int(Type::U32, rw, 10000, "Encoder resolution"));
    d.Define(kTorqueCoefficient, Int(Type::U16, rw, 100, "Torque coefficient"));
    d.Define(kSupportedDriveModes, Int(Type::U32, ro, kProfilePositionMode, "Supported drive modes"));
    d.NameObject(0x6510, "Drive data");
    d.Define(Od(0x6510, 0x00), HighestSubIndex(3));
    d.Define(kMaxCurrent, Int(Type::U16, rw, 100, "Maximum current"));

    // Test objects.
    d.Define(kTestText, Text(rw, "", "Test text"));
    d.Define(kTestTextReadOnly, Text(ro, "read-only text", "Test text, read-only"));
    d.NameObject(0x2110, "Test integers");
    d.Define(Od(0x2110, 0x00), HighestSubIndex(6));
    d.Define(kTestI8, Int(Type::I8, rw, 0, "Test I8"));
    d.Define(kTestI16, Int(Type::I16, rw, 0, "Test I16"));
    d.Define(kTestI32, Int(Type::I32, rw, 0, "Test I32"));
    d.Define(kTestU8, Int(Type::U8, rw, 0, "Test U8"));
    d.Define(kTestU16, Int(Type::U16, rw, 0, "Test U16"));
    d.Define(kTestU32, Int(Type::U32, rw, 0, "Test U32"));
    d.Define(kTestReadOnly, Int(Type::U32, ro, 0x12345678, "Test read-only"));
    d.Define(kTestWriteOnly, Int(Type::U32, wo, 0, "Test write-only"));
    d.Define(kTestTextWriteOnly, Text(wo, "", "Test text, write-only"));
    return d;
}

const std::vector<SimulatedObject>& SimulatedObjects() {
    using namespace objects;
    using enum SimulatedUse;
    static const std::vector<SimulatedObject> list = [] {
        std::vector<SimulatedObject> l = {
            {kErrorRegister, Shown},
            {kErrorCount, Shown},
            {kProducerHeartbeatTime, Setting},
            {kIq, Shown},
            {kRestart, Commanded},
            {kControlword, Commanded},
            {kStatusword, Shown},
            {kErrorCode, Shown},
            {kQuickStopOption, Setting},
            {kModeOfOperation, Commanded},
            {kModeDisplay, Shown},
            {kPositionActual, Shown},
            {kVelocityActual, Shown},
            {kCurrentLimit, Setting},
            {kTargetPosition, Commanded},
            {kDamping, Setting},
            {kProfileVelocity, Setting},
            {kProfileAcceleration, Setting},
            {kProfileDeceleration, Setting},
            {kQuickStopDeceleration, Setting},
            {kSpeedP, Setting},
            {kSpeedI, Setting},
            {kSpeedI2, Setting},
            {kPositionP, Setting},
            {kStiffness, Setting},
            {kEncoderResolution, Setting},
            {kTorqueCoefficient, Setting},
            {kMaxCurrent, Setting},
            {kSupportedDriveModes, Setting},
        };
        for (uint8_t n = 1; n <= kErrorHistoryDepth; ++n) l.push_back({ErrorHistory(n), Shown});
        return l;
    }();
    return list;
}

void RestoreCommunicationObjects(ObjectDictionary& dictionary, const ObjectDictionary& power_on) {
    for (const auto& [od, entry] : power_on.Entries()) {
        if (!IsCommunicationObject(od) || od == objects::kErrorRegister || IndexOf(od) == 0x1003) continue;
        dictionary.Define(od, entry);
    }
}

}  // namespace tarvel::sim
