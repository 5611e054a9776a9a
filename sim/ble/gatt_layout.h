// The drive's GATT layout on Bluetooth LE: service 0000abf0-..., requests
// written without response to 0000abf2-..., answers notified on 0000abf1-....
#pragma once

#include "platform/ble_guid.h"

namespace tarvel::sim::ble {

inline constexpr platform::ble::Guid kDriveService = platform::ble::Guid16(0xabf0);
inline constexpr platform::ble::Guid kRequestCharacteristic = platform::ble::Guid16(0xabf2);
inline constexpr platform::ble::Guid kAnswerCharacteristic = platform::ble::Guid16(0xabf1);

}  // namespace tarvel::sim::ble
