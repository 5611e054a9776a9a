// The GATT client: services and characteristics found on a connected Device,
// and reading, writing and subscribing to a characteristic.
//
// Both handle types are plain values; their copies share the platform
// objects. Their text and binary forms are those of their UUID. Property
// checks are made on the bits read at discovery, before any platform call.
// A failure changes neither the device, the service nor the characteristic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "bluetooth/device.h"
#include "bluetooth/uuid.h"
#include "platform/ble.h"

namespace tarvel::bluetooth {

// Notification modes, the values of the Notify and Indicate property bits.
inline constexpr uint32_t kNotificationModeNotify = 16;
inline constexpr uint32_t kNotificationModeIndicate = 32;

class DeviceCharacteristic;

class DeviceService {
public:
    bluetooth::UUID UUID;
    std::shared_ptr<platform::ble::GattDeviceService> service;
    Device device;

    // The service's characteristics in the platform's order (uncached); with
    // a non-empty `keep` only those whose UUID is in it. A discovery that the
    // platform answers with a failure status and no list fails with "could
    // not retrieve characteristics, operation failed with code %d".
    Result<std::vector<DeviceCharacteristic>> DiscoverCharacteristics(const std::vector<bluetooth::UUID>& keep) const;

    std::string String() const { return UUID.String(); }
    std::vector<uint8_t> MarshalText() const { return UUID.MarshalText(); }
    std::vector<uint8_t> MarshalBinary() const { return UUID.MarshalBinary(); }
    Error UnmarshalBinary(std::span<const uint8_t> data) { return UUID.UnmarshalBinary(data); }
};

class DeviceCharacteristic {
public:
    using Callback = std::function<void(std::vector<uint8_t> value)>;

    bluetooth::UUID UUID;
    std::shared_ptr<platform::ble::GattCharacteristic> characteristic;
    uint32_t properties = 0;  // GattCharacteristicProperties as read at discovery
    DeviceService service;

    // Write with response; needs the Write bit. The count is the bytes given.
    Result<size_t> Write(std::span<const uint8_t> data) const;
    // Write without response; needs the WriteWithoutResponse bit.
    Result<size_t> WriteWithoutResponse(std::span<const uint8_t> data) const;
    // Fills `buffer` with as much of the value as fits and returns the value's
    // full length, which may exceed the buffer's. Needs the Read bit.
    Result<size_t> Read(std::span<uint8_t> buffer) const;
    // Notifications if the characteristic offers them, else indications.
    Error EnableNotifications(Callback callback) const;
    // `mode` is kNotificationModeNotify or kNotificationModeIndicate. The
    // callback is registered before the descriptor is written, so values may
    // arrive before this returns; it runs on a platform thread, one value
    // (a new buffer) per event, and stays registered for the life of the
    // platform's characteristic object; after a failure it is not registered.
    Error EnableNotificationsWithMode(uint32_t mode, Callback callback) const;

    std::string String() const { return UUID.String(); }
    std::vector<uint8_t> MarshalText() const { return UUID.MarshalText(); }
    std::vector<uint8_t> MarshalBinary() const { return UUID.MarshalBinary(); }
    Error UnmarshalBinary(std::span<const uint8_t> data) { return UUID.UnmarshalBinary(data); }

private:
    Result<size_t> WriteWithOption(std::span<const uint8_t> data, platform::ble::WriteOption option) const;
};

}  // namespace tarvel::bluetooth
