// The simulated Bluetooth LE platform of the test and demo variant.
//
// Virtual peripherals are registered in-process: an address, an advertisement
// (local name, service UUIDs, manufacturer data), GATT services with their
// characteristics and property bits, and a PDU size. A central that connects
// through the platform interface discovers them, writes and reads them and
// gets their notifications. Every failure the access layer knows can be
// provoked with SetFault.
//
// Threads: the platform runs three threads of its own, all joined when it is
// destroyed: one delivers completions (and runs the peripherals' write and
// read handlers), one advertisement events, one value-changed events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/ble.h"

namespace tarvel::platform::sim {

struct CharacteristicDescription {
    ble::Guid uuid;
    uint32_t properties = 0;     // ble::kProperty* bits
    std::vector<uint8_t> value;  // what a read returns until SetValue
};

struct ServiceDescription {
    ble::Guid uuid;
    std::vector<CharacteristicDescription> characteristics;
};

struct PeripheralDescription {
    uint64_t address = 0;  // integer form of the address
    // Whether a device lookup by address finds it; a peripheral that only
    // advertises is seen by scans but cannot be connected.
    bool known = true;
    bool advertising = true;
    bool with_advertisement = true;  // false: received events carry none
    std::string local_name;
    std::vector<ble::Guid> service_uuids;
    std::vector<ble::ManufacturerDataSection> manufacturer_data;
    int16_t rssi = -60;
    std::vector<ServiceDescription> services;
    uint16_t max_pdu_size = 23;
};

struct WriteRecord {
    ble::Guid characteristic;
    std::vector<uint8_t> bytes;
    ble::WriteOption option;
};

// The platform calls and reads that a test can make fail.
enum class SimCall {
    Initialize,
    NewAdvertisementWatcher,
    SetScanningMode,
    AddReceived,
    AddStopped,
    WatcherStart,
    WatcherStop,
    StoppedError,           // status: the BluetoothError of the stop; error: the read fails
    AdvertisedServiceUuid,  // error: reading one advertised service UUID fails
    FromBluetoothAddress,
    BluetoothDeviceId,
    GattSessionFromDeviceId,
    MaintainConnection,
    MaxPduSize,
    SessionClose,
    DeviceClose,
    GetGattServices,  // status: the communication status of the result
    ServiceUuid,
    ServiceClose,
    GetCharacteristics,  // status: the result's status, with no characteristics
    CharacteristicUuid,
    CharacteristicProperties,
    WriteValue,  // status: the communication status of the write
    ReadValue,
    WriteCccd,  // status: the communication status of the descriptor write
    AddValueChanged,
    ValueChangedValue,  // error: reading a notified value fails (the event is dropped)
};

struct SimFault {
    Error error;                                 // the call (or the read) fails with this
    std::optional<ble::AsyncStatus> completion;  // the operation ends with this status
    std::optional<int32_t> status;               // see SimCall
    bool never_completes = false;                // the operation stays Started until canceled
    unsigned count = 0;                          // 0: until cleared; else the next `count` calls
};

class SimPlatform;

// A registered peripheral. Thread-safe.
class Peripheral {
public:
    using WriteHandler = std::function<void(const ble::Guid& characteristic, const std::vector<uint8_t>& bytes,
                                            ble::WriteOption option)>;

    uint64_t Address() const;

    // Sends `value` to every central that enabled notifications or
    // indications of the characteristic; dropped while nothing is connected.
    void Notify(const ble::Guid& characteristic, std::vector<uint8_t> value);
    void SetValue(const ble::Guid& characteristic, std::vector<uint8_t> value);
    // Runs on the platform's completion thread for every successful write.
    void SetWriteHandler(WriteHandler handler);
    void SetMaxPduSize(uint16_t size);
    void SetAdvertising(bool advertising);

    std::vector<WriteRecord> Writes() const;
    ble::DescriptorValue Cccd(const ble::Guid& characteristic) const;
    // A device or session object of a connection is open (neither closed nor released).
    bool Connected() const;
    // Service objects handed out by discovery: closed explicitly, and still open.
    int ServicesClosed() const;
    int ServicesOpen() const;

    struct State;
    explicit Peripheral(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

class SimPlatform final : public ble::Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    // Replaces a peripheral of the same address.
    std::shared_ptr<Peripheral> AddPeripheral(PeripheralDescription desc);
    void RemovePeripheral(uint64_t address);
    void RemoveAllPeripherals();

    void SetFault(SimCall call, SimFault fault);
    void ClearFault(SimCall call);
    void ClearFaults();
    // Every operation completes this much after it was started.
    void SetCompletionDelay(std::chrono::milliseconds delay);
    void SetAdvertisingInterval(std::chrono::milliseconds interval);

    // Stops every running watcher as the stack does by itself (radio off),
    // with `error` as the BluetoothError of its Stopped event.
    void StopWatchers(ble::BluetoothError error);
    // True when no event or completion is queued or being delivered within `limit`.
    bool WaitIdle(std::chrono::milliseconds limit);

    // ble::Platform
    Error Initialize() override;
    Result<std::shared_ptr<ble::AdvertisementWatcher>> NewAdvertisementWatcher() override;
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> FromBluetoothAddressAsync(
        uint64_t address) override;
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> GattSessionFromDeviceIdAsync(
        const std::string& device_id) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// The simulated platform that NewPlatform() returns in this variant, shared
// by the whole process (the link driver's adapter runs over it).
SimPlatform& ProcessPlatform();

}  // namespace tarvel::platform::sim
