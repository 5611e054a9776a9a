// Addresses of the simulated drive's objects (index * 256 + sub-index) and the
// power-on dictionary, the one place where every object is defined with its
// name, data type, access and default. Every object the drive calls of the
// host library use is here with a plausible default, the objects a CANopen
// device (CiA 301) and a CiA 402 drive show to any master, plus a block of
// test objects at 0x2100..0x2122 that tests may read and write freely:
// nothing in the drive reacts to them.
#pragma once

#include <cstdint>
#include <vector>

#include "object_dictionary.h"

namespace tarvel::sim::objects {

// Communication profile (CiA 301): device type and the diagnostic objects.
inline constexpr uint32_t kDeviceType = Od(0x1000, 0x00);     // U32 ro, 0x00020192: CiA 402, servo drive
inline constexpr uint32_t kErrorRegister = Od(0x1001, 0x00);  // U8 ro: bit 0 generic, 1 current, 2 voltage,
                                                              // 3 temperature, 4 communication, 7 manufacturer
inline constexpr uint32_t kErrorCount = Od(0x1003, 0x00);     // U8 rw: errors in the history; writing 0 clears it
inline constexpr uint8_t kErrorHistoryDepth = 8;              // 0x1003:01 (newest) .. 0x1003:08, U32 ro
constexpr uint32_t ErrorHistory(uint8_t n) { return Od(0x1003, n); }

// Identity (visible strings; always sent as a segmented upload).
inline constexpr uint32_t kDeviceName = Od(0x1008, 0x00);       // rw, "Tarvel simulated servo drive"
inline constexpr uint32_t kHardwareVersion = Od(0x1009, 0x00);  // ro, "SIM-HW 1.0"
inline constexpr uint32_t kSoftwareVersion = Od(0x100A, 0x00);  // ro, "SIM-FW 0.1.0"

// Heartbeat producer: the period in ms (0: no heartbeat); the heartbeat itself
// travels on CAN only. Power-on value 0, or what tarvel-drive-sim --heartbeat-ms gives.
inline constexpr uint32_t kProducerHeartbeatTime = Od(0x1017, 0x00);  // U16 rw
// Identity object, U32 ro each; 0x1018:00 = 4.
inline constexpr uint32_t kVendorId = Od(0x1018, 0x01);        // 0: a simulator has no vendor ID of its own
inline constexpr uint32_t kProductCode = Od(0x1018, 0x02);     // 0x00000001
inline constexpr uint32_t kRevisionNumber = Od(0x1018, 0x03);  // 0x00010000: major revision 1, minor 0
inline constexpr uint32_t kSerialNumber = Od(0x1018, 0x04);    // the node number, so drives on one bus differ

// Drive objects, with the types the host library reads and writes them as.
inline constexpr uint32_t kIq = Od(0x2FF0, 0x18);                     // I16 ro, quadrature current in 0.1 A rms
inline constexpr uint32_t kRestart = Od(0x2FFF, 0x00);                // U16 rw, 0xAA55 restarts the drive
inline constexpr uint32_t kControlword = Od(0x6040, 0x00);            // U16 rw
inline constexpr uint32_t kStatusword = Od(0x6041, 0x00);             // U16 ro
inline constexpr uint32_t kErrorCode = Od(0x603F, 0x00);              // U16 ro, the error code of the last fault
inline constexpr uint32_t kQuickStopOption = Od(0x605A, 0x00);        // I16 rw, default 2 (quick stop ramp, then
                                                                      // switch on disabled)
inline constexpr uint32_t kModeOfOperation = Od(0x6060, 0x00);        // I8 rw, default 1 (profile position)
inline constexpr uint32_t kModeDisplay = Od(0x6061, 0x00);            // I8 ro, mirrors 0x6060
inline constexpr uint32_t kPositionActual = Od(0x6063, 0x00);         // I32 ro, increments
inline constexpr uint32_t kVelocityActual = Od(0x606C, 0x00);         // I32 ro, internal velocity unit
inline constexpr uint32_t kCurrentLimit = Od(0x6073, 0x00);           // U16 rw, q_max
inline constexpr uint32_t kTargetPosition = Od(0x607A, 0x00);         // I32 rw, increments
inline constexpr uint32_t kDamping = Od(0x607D, 0x01);                // I32 rw
inline constexpr uint32_t kProfileVelocity = Od(0x6081, 0x00);        // U32 rw, internal velocity unit
inline constexpr uint32_t kProfileAcceleration = Od(0x6083, 0x00);    // U32 rw, internal acceleration unit
inline constexpr uint32_t kProfileDeceleration = Od(0x6084, 0x00);    // U32 rw, internal acceleration unit
inline constexpr uint32_t kQuickStopDeceleration = Od(0x6085, 0x00);  // U32 rw, internal acceleration unit
inline constexpr uint32_t kSpeedP = Od(0x60F9, 0x01);                 // U16 rw
inline constexpr uint32_t kSpeedI = Od(0x60F9, 0x02);                 // U16 rw
inline constexpr uint32_t kSpeedI2 = Od(0x60F9, 0x07);                // U16 rw
inline constexpr uint32_t kPositionP = Od(0x60FB, 0x01);              // I16 rw
inline constexpr uint32_t kStiffness = Od(0x60FB, 0x13);              // I32 rw
inline constexpr uint32_t kEncoderResolution = Od(0x6410, 0x03);      // U32 rw, R = 10000 increments per turn
inline constexpr uint32_t kTorqueCoefficient = Od(0x6410, 0x0F);      // U16 rw, K = 100 (1.00 Nm/Arms)
inline constexpr uint32_t kMaxCurrent = Od(0x6510, 0x03);             // U16 rw, M = 100 (10.0 AP)
// The modes of operation the drive runs, one bit each in the CiA 402 layout
// (bit 0 profile position, 1 velocity, 2 profile velocity, 3 torque, 5 homing,
// 6 interpolated position, 7..9 cyclic synchronous position, velocity, torque).
// The simulator moves in profile position only.
inline constexpr uint32_t kSupportedDriveModes = Od(0x6502, 0x00);  // U32 ro, 0x00000001
inline constexpr uint32_t kProfilePositionMode = 0x00000001;

// Test objects. Defaults: texts empty / "read-only text", integers 0,
// 0x2120 = 0x12345678. 0x2110:00 holds the number of its sub-indices (6, ro), so
// 0x2110:07 is a sub-index that does not exist.
inline constexpr uint32_t kTestText = Od(0x2100, 0x00);           // Text rw
inline constexpr uint32_t kTestTextReadOnly = Od(0x2101, 0x00);   // Text ro
inline constexpr uint32_t kTestI8 = Od(0x2110, 0x01);             // I8 rw
inline constexpr uint32_t kTestI16 = Od(0x2110, 0x02);            // I16 rw
inline constexpr uint32_t kTestI32 = Od(0x2110, 0x03);            // I32 rw
inline constexpr uint32_t kTestU8 = Od(0x2110, 0x04);             // U8 rw
inline constexpr uint32_t kTestU16 = Od(0x2110, 0x05);            // U16 rw
inline constexpr uint32_t kTestU32 = Od(0x2110, 0x06);            // U32 rw
inline constexpr uint32_t kTestReadOnly = Od(0x2120, 0x00);       // U32 ro
inline constexpr uint32_t kTestWriteOnly = Od(0x2121, 0x00);      // U32 wo
inline constexpr uint32_t kTestTextWriteOnly = Od(0x2122, 0x00);  // Text wo

}  // namespace tarvel::sim::objects

namespace tarvel::sim {

// The dictionary as the drive at node `node` has it after power-on.
ObjectDictionary PowerOnDictionary(uint8_t node = 1);

// The objects the simulated drive works with (drive.h) and those the host
// library's drive calls name. A drive whose dictionary comes from a
// description (sim/description/) keeps them beside the file's objects, and the
// file may define them only with the type they have here and an access that
// allows their use.
enum class SimulatedUse {
    Shown,      // the drive sets it for the host to read: must be readable
    Commanded,  // the drive acts on what the host writes: must be writable
    Setting,    // a value the drive or the host's drive calls use: any access
};
struct SimulatedObject {
    uint32_t od;
    SimulatedUse use;
};
const std::vector<SimulatedObject>& SimulatedObjects();

// NMT reset communication (CiA 301): the communication profile's objects
// (0x1000..0x1FFF) take their values from `power_on` again; the application's
// objects keep theirs. The error register 0x1001 and the error history 0x1003
// report the drive's errors, not settings, and stay too.
void RestoreCommunicationObjects(ObjectDictionary& dictionary, const ObjectDictionary& power_on);

}  // namespace tarvel::sim
