// The drive objects the motion calls use, with the data type of each.
#pragma once

#include <cstdint>

#include "link/types/datatype.h"

namespace tarvel::api {

struct DriveObject {
    int64_t od;        // index * 256 + sub-index
    const char* type;  // a DataType name
};

using link::types::DataType;

inline constexpr DriveObject kControlword{0x604000, DataType::kUnsigned16};
inline constexpr DriveObject kStatusword{0x604100, DataType::kUnsigned16};
inline constexpr DriveObject kOperationMode{0x606000, DataType::kInteger8};
inline constexpr DriveObject kPositionActual{0x606300, DataType::kInteger32};  // encoder increments
inline constexpr DriveObject kVelocityActual{0x606C00, DataType::kInteger32};  // internal unit
inline constexpr DriveObject kCurrentLimit{0x607300, DataType::kUnsigned16};   // q_max
inline constexpr DriveObject kTargetPosition{0x607A00, DataType::kInteger32};  // encoder increments
inline constexpr DriveObject kDamping{0x607D01, DataType::kInteger32};         // 1/10000 kg*m^2/deg/s
inline constexpr DriveObject kProfileVelocity{0x608100, DataType::kUnsigned32};
inline constexpr DriveObject kProfileAcceleration{0x608300, DataType::kUnsigned32};
inline constexpr DriveObject kProfileDeceleration{0x608400, DataType::kUnsigned32};
inline constexpr DriveObject kSpeedP{0x60F901, DataType::kUnsigned16};
inline constexpr DriveObject kSpeedI{0x60F902, DataType::kUnsigned16};
inline constexpr DriveObject kSpeedIMirror{0x60F907, DataType::kUnsigned16};  // takes the same value as kSpeedI
inline constexpr DriveObject kPositionP{0x60FB01, DataType::kInteger16};
inline constexpr DriveObject kStiffness{0x60FB13, DataType::kInteger32};  // 1/1000 kg*m^2/deg/s^2
inline constexpr DriveObject kIq{0x2FF018, DataType::kInteger16};         // 0.1 A rms
inline constexpr DriveObject kReboot{0x2FFF00, DataType::kUnsigned16};
inline constexpr DriveObject kEncoderResolution{0x641003, DataType::kUnsigned32};  // R, increments per turn
inline constexpr DriveObject kTorqueCoefficient{0x64100F, DataType::kUnsigned16};  // K, Nm/Arms * 100
inline constexpr DriveObject kMaxCurrent{0x651003, DataType::kUnsigned16};         // M, 0.1 AP

// The restart command written to kReboot.
inline constexpr int64_t kRebootCommand = 0xAA55;

}  // namespace tarvel::api
