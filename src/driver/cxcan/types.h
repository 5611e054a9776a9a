// VCI (ControlCAN) records and the record a cxcan link is opened with. The
// records cross the library boundary with exactly this layout (little-endian).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvel::driver::cxcan {

// The channel configuration of VCI_InitCAN.
struct VCI_INIT_CONFIG {
    uint32_t AccCode;
    uint32_t AccMask;
    uint32_t Reserved;
    uint8_t Filter;
    uint8_t Timing0;
    uint8_t Timing1;
    uint8_t Mode;
};
static_assert(sizeof(VCI_INIT_CONFIG) == 16);
static_assert(offsetof(VCI_INIT_CONFIG, AccMask) == 4);
static_assert(offsetof(VCI_INIT_CONFIG, Reserved) == 8);
static_assert(offsetof(VCI_INIT_CONFIG, Filter) == 12);
static_assert(offsetof(VCI_INIT_CONFIG, Timing0) == 13);
static_assert(offsetof(VCI_INIT_CONFIG, Timing1) == 14);
static_assert(offsetof(VCI_INIT_CONFIG, Mode) == 15);

// One CAN frame, sent or received.
struct VCI_CAN_OBJ {
    uint32_t ID;
    uint32_t TimeStamp;
    uint8_t TimeFlag;
    uint8_t SendType;
    uint8_t RemoteFlag;
    uint8_t ExternFlag;
    uint8_t DataLen;
    uint8_t Data[8];
    uint8_t Reserved[3];
};
static_assert(sizeof(VCI_CAN_OBJ) == 24);
static_assert(offsetof(VCI_CAN_OBJ, TimeStamp) == 4);
static_assert(offsetof(VCI_CAN_OBJ, TimeFlag) == 8);
static_assert(offsetof(VCI_CAN_OBJ, SendType) == 9);
static_assert(offsetof(VCI_CAN_OBJ, RemoteFlag) == 10);
static_assert(offsetof(VCI_CAN_OBJ, ExternFlag) == 11);
static_assert(offsetof(VCI_CAN_OBJ, DataLen) == 12);
static_assert(offsetof(VCI_CAN_OBJ, Data) == 13);
static_assert(offsetof(VCI_CAN_OBJ, Reserved) == 21);

// The VCI calls report success as 1 (or, for transfers, the frame count).
inline constexpr uint32_t kVciOk = 1;

// Acceptance filter and mode the binding configures both channels with.
inline constexpr uint32_t kAccCode = 0x80000008;
inline constexpr uint32_t kAccMask = 0xFFFFFFFF;
inline constexpr uint8_t kFilter = 1;
inline constexpr uint8_t kModeNormal = 0;

// The CAN channel of a Config: "CAN1" or "CAN2", checked on every Write.
using CanPort = std::string;

// What a cxcan link is opened with.
struct Config {
    uint32_t DeviceType = 0;
    uint32_t DeviceInd = 0;
    CanPort Port;
    // Bit/s or kbit/s; a key of the timing table.
    int64_t BaudRate = 0;
    // Answer deadline of one Write (0: 300 ms); above 20 ms read errors are retried.
    std::chrono::nanoseconds Timeout{0};
};

// One entry of the timing table: SJA1000 bus timing registers.
struct BaudRateConfig {
    uint8_t Timing0;
    uint8_t Timing1;
};

}  // namespace tarvel::driver::cxcan
