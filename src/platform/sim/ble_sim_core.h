// Inside the simulated Bluetooth LE platform: the shared core (threads,
// registry, faults) and the state of one peripheral.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/ble_sim.h"
#include "platform/sim/lane.h"

namespace tarvel::platform::sim {

struct GuidLess {
    bool operator()(const ble::Guid& a, const ble::Guid& b) const {
        return std::tie(a.Data1, a.Data2, a.Data3, a.Data4) < std::tie(b.Data1, b.Data2, b.Data3, b.Data4);
    }
};

class SimCharacteristic;
class SimWatcher;

// The closed-object error of every simulated object.
Error ClosedError();
Error NotConnectedError();

struct SimPlatform::Core {
    Lane completions;
    Lane advertisements;
    Lane notifications;

    std::mutex mu;
    std::map<uint64_t, std::shared_ptr<Peripheral::State>> peripherals;
    std::map<SimCall, SimFault> faults;
    std::chrono::milliseconds completion_delay{0};
    std::chrono::milliseconds advertising_interval{20};
    std::vector<std::weak_ptr<SimWatcher>> watchers;
    std::atomic<ble::EventToken> next_token{1};

    // The fault for one call, counted against its count.
    std::optional<SimFault> TakeFault(SimCall call);
    // The fault's error, when the call is to fail at once.
    Error CallError(SimCall call);
    std::shared_ptr<Peripheral::State> Find(uint64_t address);
    std::vector<std::shared_ptr<Peripheral::State>> Advertising();
    std::chrono::milliseconds CompletionDelay();
    void Shutdown();
};

struct Peripheral::State {
    struct Characteristic {
        std::vector<uint8_t> value;
        ble::DescriptorValue cccd = ble::DescriptorValue::None;
        std::vector<std::weak_ptr<SimCharacteristic>> subscribers;
    };

    std::weak_ptr<SimPlatform::Core> core;
    mutable std::mutex mu;
    PeripheralDescription desc;
    std::map<ble::Guid, Characteristic, GuidLess> characteristics;
    std::vector<WriteRecord> writes;
    WriteHandler on_write;
    int connection_objects = 0;  // open device and session objects
    int services_open = 0;
    int services_closed = 0;

    // A device or session object opened or gone; the connection ends (and
    // every subscription with it) when the last one goes.
    void ConnectionObjectOpened();
    void ConnectionObjectGone();
    bool IsConnected() const;
};

// The objects a central gets, made in ble_sim_gatt.cpp and ble_sim_watcher.cpp.
std::shared_ptr<ble::BluetoothLEDevice> NewSimDevice(const std::shared_ptr<SimPlatform::Core>& core,
                                                     const std::shared_ptr<Peripheral::State>& state);
std::shared_ptr<ble::GattSession> NewSimSession(const std::shared_ptr<SimPlatform::Core>& core,
                                                const std::shared_ptr<Peripheral::State>& state);
std::string DeviceIdOf(uint64_t address);
// Registered with the core, so that StopWatchers reaches it.
std::shared_ptr<ble::AdvertisementWatcher> NewSimWatcher(const std::shared_ptr<SimPlatform::Core>& core);
// Ends a started watcher as the stack does by itself.
void StopWatcherByPlatform(SimWatcher& watcher, ble::BluetoothError error);
// Delivers one notified value to a subscribed characteristic object (on the notification thread).
void DeliverValue(SimCharacteristic& characteristic, const std::vector<uint8_t>& value);

}  // namespace tarvel::platform::sim
