// The Bluetooth LE platform: what the adapter and the GATT client need of
// the system's Bluetooth stack, shaped after the Windows Runtime API
// (Windows.Devices.Bluetooth) so that a backend over it is a thin mapping.
//
// Objects are reference counted (shared_ptr); dropping the last reference
// releases the platform object, as releasing a Windows Runtime interface
// does. Every call that the platform may refuse returns an Error (the
// platform's own text); reads that may fail return a Result.
//
// Threads: events (Received, Stopped, ValueChanged) and completion handlers
// run on threads of the platform, never on the caller's thread inside the
// call that started them. A handler may block its platform thread; the
// platform then delivers the events of that source later, in order.
//
// Exactly one backend is linked into a library: NewPlatform() is defined
// once in each (the product's BlueZ backend on Linux and Windows Runtime
// backend on Windows, the "not available" platform on other systems, the
// simulated platform of the test variant).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/ble_guid.h"

namespace tarvel::platform::ble {

// Values of the Windows Runtime enumerations, kept so that a backend passes them through.
enum class AsyncStatus : int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };
enum class ScanningMode : int32_t { Passive = 0, Active = 1 };
enum class CacheMode : int32_t { Cached = 0, Uncached = 1 };
enum class WriteOption : int32_t { WriteWithResponse = 0, WriteWithoutResponse = 1 };
// GattCommunicationStatus: 0 Success, 1 Unreachable, 2 ProtocolError, 3 AccessDenied.
using CommunicationStatus = int32_t;
inline constexpr CommunicationStatus kCommunicationSuccess = 0;
// The client characteristic configuration descriptor values.
enum class DescriptorValue : int32_t { None = 0, Notify = 1, Indicate = 2 };
// BluetoothError of a stopped watcher: 0 Success, otherwise the reason.
using BluetoothError = int32_t;

// GattCharacteristicProperties bits.
inline constexpr uint32_t kPropertyBroadcast = 0x01;
inline constexpr uint32_t kPropertyRead = 0x02;
inline constexpr uint32_t kPropertyWriteWithoutResponse = 0x04;
inline constexpr uint32_t kPropertyWrite = 0x08;
inline constexpr uint32_t kPropertyNotify = 0x10;
inline constexpr uint32_t kPropertyIndicate = 0x20;

using EventToken = int64_t;

// An operation that finishes later, on a platform thread.
template <typename T>
class AsyncOperation {
public:
    using CompletedHandler = std::function<void(AsyncStatus)>;
    virtual ~AsyncOperation() = default;
    // Registers the one completion handler; it runs once, on a platform
    // thread, also when the operation had already finished. The operation
    // drops the handler after running it.
    virtual Error SetCompleted(CompletedHandler handler) = 0;
    // Asks the operation to end early; it then completes as Canceled unless it already finished.
    virtual void Cancel() = 0;
    // The result of a Completed operation; an error in any other state.
    virtual Result<T> GetResults() = 0;
    // Why the operation failed, in the platform's words, for the log: the
    // error code of one that ended in Error, the reason of one that completed
    // with a failure status. No error where the platform gave none.
    virtual Error ErrorCause() { return {}; }
};

template <typename T>
using AsyncOperationPtr = std::shared_ptr<AsyncOperation<T>>;

// ---- advertisements ----

struct ManufacturerDataSection {
    uint16_t CompanyId = 0;
    std::vector<uint8_t> Data;
};

class Advertisement {
public:
    virtual ~Advertisement() = default;
    virtual Result<std::string> LocalName() = 0;  // UTF-8; empty when none was advertised
    virtual Result<uint32_t> ServiceUuidCount() = 0;
    virtual Result<Guid> ServiceUuidAt(uint32_t index) = 0;
    virtual Result<std::vector<ManufacturerDataSection>> ManufacturerData() = 0;
};

class ReceivedEventArgs {
public:
    virtual ~ReceivedEventArgs() = default;
    // The address in its integer form (upper 16 bits zero).
    virtual Result<uint64_t> BluetoothAddress() = 0;
    virtual Result<int16_t> RawSignalStrengthInDBm() = 0;
    // Null when the event carries no advertisement.
    virtual Result<std::shared_ptr<Advertisement>> GetAdvertisement() = 0;
};

class StoppedEventArgs {
public:
    virtual ~StoppedEventArgs() = default;
    virtual Result<BluetoothError> GetError() = 0;
    // What the platform said about a stop with an error, for the log; no error where it said nothing.
    virtual Error ErrorCause() { return {}; }
};

class AdvertisementWatcher {
public:
    using ReceivedHandler = std::function<void(AdvertisementWatcher&, ReceivedEventArgs&)>;
    using StoppedHandler = std::function<void(AdvertisementWatcher&, StoppedEventArgs&)>;
    virtual ~AdvertisementWatcher() = default;
    virtual Error SetScanningMode(ScanningMode mode) = 0;
    virtual Result<EventToken> AddReceived(ReceivedHandler handler) = 0;
    virtual Error RemoveReceived(EventToken token) = 0;
    virtual Result<EventToken> AddStopped(StoppedHandler handler) = 0;
    virtual Error RemoveStopped(EventToken token) = 0;
    virtual Error Start() = 0;
    // Asks the watcher to stop; the Stopped event follows on a platform thread.
    virtual Error Stop() = 0;
};

// ---- GATT ----

class ValueChangedEventArgs {
public:
    virtual ~ValueChangedEventArgs() = default;
    virtual Result<std::vector<uint8_t>> CharacteristicValue() = 0;
};

class GattReadResult {
public:
    virtual ~GattReadResult() = default;
    virtual Result<CommunicationStatus> Status() = 0;
    virtual Result<std::vector<uint8_t>> Value() = 0;
};

class GattCharacteristic {
public:
    using ValueChangedHandler = std::function<void(GattCharacteristic&, ValueChangedEventArgs&)>;
    virtual ~GattCharacteristic() = default;
    virtual Result<Guid> Uuid() = 0;
    virtual Result<uint32_t> CharacteristicProperties() = 0;
    virtual Result<AsyncOperationPtr<CommunicationStatus>> WriteValueWithOptionAsync(std::vector<uint8_t> value,
                                                                                     WriteOption option) = 0;
    virtual Result<AsyncOperationPtr<std::shared_ptr<GattReadResult>>> ReadValueAsync(CacheMode mode) = 0;
    virtual Result<AsyncOperationPtr<CommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        DescriptorValue value) = 0;
    virtual Result<EventToken> AddValueChanged(ValueChangedHandler handler) = 0;
    virtual Error RemoveValueChanged(EventToken token) = 0;
};

class GattCharacteristicsResult {
public:
    virtual ~GattCharacteristicsResult() = default;
    virtual Result<CommunicationStatus> Status() = 0;
    virtual Result<std::vector<std::shared_ptr<GattCharacteristic>>> Characteristics() = 0;
};

class GattDeviceService {
public:
    virtual ~GattDeviceService() = default;
    virtual Result<Guid> Uuid() = 0;
    virtual Result<AsyncOperationPtr<std::shared_ptr<GattCharacteristicsResult>>> GetCharacteristicsAsync(
        CacheMode mode) = 0;
    virtual Error Close() = 0;
};

class GattDeviceServicesResult {
public:
    virtual ~GattDeviceServicesResult() = default;
    virtual Result<CommunicationStatus> Status() = 0;
    virtual Result<std::vector<std::shared_ptr<GattDeviceService>>> Services() = 0;
};

class GattSession {
public:
    virtual ~GattSession() = default;
    virtual Result<uint16_t> MaxPduSize() = 0;
    virtual Error SetMaintainConnection(bool maintain) = 0;
    virtual Error Close() = 0;
};

class BluetoothLEDevice {
public:
    virtual ~BluetoothLEDevice() = default;
    // The system's identifier of the device, what the GATT session lookup takes.
    virtual Result<std::string> BluetoothDeviceId() = 0;
    virtual Result<AsyncOperationPtr<std::shared_ptr<GattDeviceServicesResult>>> GetGattServicesAsync(
        CacheMode mode) = 0;
    virtual Error Close() = 0;
};

// ---- the entry points ----

class Platform {
public:
    virtual ~Platform() = default;
    // Prepares the calling thread for platform calls (RoInitialize, multithreaded).
    virtual Error Initialize() = 0;
    virtual Result<std::shared_ptr<AdvertisementWatcher>> NewAdvertisementWatcher() = 0;
    // Completes with a null device when the system knows no device with that address.
    virtual Result<AsyncOperationPtr<std::shared_ptr<BluetoothLEDevice>>> FromBluetoothAddressAsync(
        uint64_t address) = 0;
    virtual Result<AsyncOperationPtr<std::shared_ptr<GattSession>>> GattSessionFromDeviceIdAsync(
        const std::string& device_id) = 0;
};

// The platform this library was built with.
std::shared_ptr<Platform> NewPlatform();

}  // namespace tarvel::platform::ble
