// The GATT objects of the BlueZ backend: a device (Device1), its connection
// (the GATT session), services (GattService1) and characteristics
// (GattCharacteristic1), each a thin handle on a BlueZ object path.
#pragma once

#include <memory>
#include <string>

#include "platform/ble.h"
#include "platform/linux/bluez_core.h"

namespace tarvel::platform::bluez {

std::shared_ptr<ble::BluetoothLEDevice> NewDevice(std::shared_ptr<BluezCore> core, std::string path);
// Connects the device at `path` (Device1.Connect) and completes once BlueZ
// has resolved its services.
Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> ConnectSession(std::shared_ptr<BluezCore> core,
                                                                                 const std::string& path);
// The platform's property bits of BlueZ's characteristic flags.
uint32_t PropertiesOfFlags(const std::vector<std::string>& flags);

}  // namespace tarvel::platform::bluez
