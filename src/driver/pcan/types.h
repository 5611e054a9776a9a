// PCAN-Basic types and constants as the PCAN binding uses them, and the
// record a PCAN link is opened with. The records cross the library boundary
// and keep the vendor API's layout (little-endian, 4-byte aligned).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarvel::driver::pcan {

using TPCANHandle = uint16_t;      // channel handle
using TPCANStatus = uint32_t;      // status word; 0 is success
using TPCANMessageType = uint8_t;  // bits: the kind of frame (0: standard 11-bit data frame)
using TPCANBaudrate = uint16_t;    // BTR0BTR1 bit-rate code
using TPCANType = uint8_t;         // hardware type of non-plug-and-play channels
using TPCANParameter = uint8_t;    // CAN_GetValue / CAN_SetValue parameter id
using TPCANLanguage = uint16_t;    // language of CAN_GetErrorText

struct TPCANMsg {
    uint32_t ID;
    TPCANMessageType MSGTYPE;
    uint8_t LEN;
    uint8_t DATA[8];
};
static_assert(sizeof(TPCANMsg) == 16);
static_assert(offsetof(TPCANMsg, MSGTYPE) == 4);
static_assert(offsetof(TPCANMsg, LEN) == 5);
static_assert(offsetof(TPCANMsg, DATA) == 6);

struct TPCANTimestamp {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
};
static_assert(sizeof(TPCANTimestamp) == 8);
static_assert(offsetof(TPCANTimestamp, millis_overflow) == 4);
static_assert(offsetof(TPCANTimestamp, micros) == 6);

// Channel handles of the first two PCAN-USB channels.
inline constexpr TPCANHandle PCAN_USBBUS1 = 0x51;
inline constexpr TPCANHandle PCAN_USBBUS2 = 0x52;

inline constexpr TPCANMessageType PCAN_MESSAGE_STANDARD = 0x00;
inline constexpr TPCANMessageType PCAN_MESSAGE_RTR = 0x01;
inline constexpr TPCANMessageType PCAN_MESSAGE_EXTENDED = 0x02;

// Bit-rate codes.
inline constexpr TPCANBaudrate PCAN_BAUD_1M = 0x0014;
inline constexpr TPCANBaudrate PCAN_BAUD_500K = 0x001C;
inline constexpr TPCANBaudrate PCAN_BAUD_250K = 0x011C;
inline constexpr TPCANBaudrate PCAN_BAUD_125K = 0x031C;
inline constexpr TPCANBaudrate PCAN_BAUD_50K = 0x472F;

// Parameters and their values.
// The receive notification: on Windows an event handle the caller sets, on
// Linux a descriptor the caller gets (readable while frames wait).
inline constexpr TPCANParameter PCAN_RECEIVE_EVENT = 0x03;
inline constexpr TPCANParameter PCAN_BUSOFF_AUTORESET = 0x07;
inline constexpr TPCANParameter PCAN_CHANNEL_CONDITION = 0x0D;
inline constexpr TPCANParameter PCAN_BITRATE_INFO_BTR = 0x18;
inline constexpr uint32_t PCAN_PARAMETER_OFF = 0;
inline constexpr uint32_t PCAN_PARAMETER_ON = 1;
inline constexpr uint32_t PCAN_CHANNEL_UNAVAILABLE = 0;
inline constexpr uint32_t PCAN_CHANNEL_AVAILABLE = 1;
inline constexpr uint32_t PCAN_CHANNEL_OCCUPIED = 2;
inline constexpr uint32_t PCAN_CHANNEL_PCANVIEW = 3;  // held by PCAN-View, can be shared

inline constexpr TPCANLanguage PCAN_LANGUAGE_ENGLISH = 0x09;
// CAN_GetErrorText writes at most this many bytes.
inline constexpr size_t PCAN_ERROR_TEXT_SIZE = 256;

// Statuses.
inline constexpr TPCANStatus PCAN_ERROR_OK = 0;
inline constexpr TPCANStatus PCAN_ERROR_BUSHEAVY = 0x08;
inline constexpr TPCANStatus PCAN_ERROR_BUSOFF = 0x10;
inline constexpr TPCANStatus PCAN_ERROR_QRCVEMPTY = 0x20;
inline constexpr TPCANStatus PCAN_ERROR_INITIALIZE = 0x4000000;

// What a PCAN link is opened with.
struct Config {
    TPCANHandle Channel = 0;
    // A bit rate in bit/s, or a bit-rate code when at most 65535 (see normalizeBaudrate).
    int64_t BaudRate = 0;
    // Answer deadline of one Write (0: 300 ms); above 20 ms it also allows bus-error recovery.
    std::chrono::nanoseconds Timeout{0};
};

}  // namespace tarvel::driver::pcan
