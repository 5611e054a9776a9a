/*
 * Runs a Bluetooth LE stack in memory. The platform, its devices and its sessions share one Core,
 * which holds peripherals by address, faults to inject and three lanes that run completions,
 * advertisements and notifications; a Peripheral is a handle to a state the core's map also holds.
 * The core's mutex guards its maps and settings, while each state has its own mutex. Values are
 * delivered and watchers stopped after the locks taken here are released.
 */
#include "platform/sim/ble_sim.h"

#include "platform/sim/ble_sim_async.h"
#include "platform/sim/ble_sim_core.h"

namespace tarvel::platform::sim {

Error ClosedError() {
    static const Error error = Error::New("simulated: the object has been closed");
    return error;
}

Error NotConnectedError() {
    static const Error error = Error::New("simulated: the device is not connected");
    return error;
}

// ---- core ----

std::optional<SimFault> SimPlatform::Core::TakeFault(SimCall call) {
    std::lock_guard lock(mu);
    auto it = faults.find(call);
    if (it == faults.end()) return std::nullopt;
    // Copied first, because the erase below destroys the stored entry.
    SimFault fault = it->second;
    // A positive count is the number of calls still to fail: set to 2, the first call leaves 1,
    // the second removes the entry and the third finds none. A count of 0 stays until cleared or
    // replaced.
    if (it->second.count > 0 && --it->second.count == 0) faults.erase(it);
    return fault;
}

// Uses up one occurrence of the fault; without one the result is a default Error, which tests as
// false.
Error SimPlatform::Core::CallError(SimCall call) {
    std::optional<SimFault> fault = TakeFault(call);
    return fault ? fault->error : Error();
}

std::shared_ptr<Peripheral::State> SimPlatform::Core::Find(uint64_t address) {
    std::lock_guard lock(mu);
    auto it = peripherals.find(address);
    return it == peripherals.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Peripheral::State>> SimPlatform::Core::Advertising() {
    std::vector<std::shared_ptr<Peripheral::State>> out;
    std::lock_guard lock(mu);
    for (auto& [address, state] : peripherals) {
        // Core lock first, then the state's: code holding a state's lock must not ask for the
        // core's, or two threads could wait for each other.
        std::lock_guard state_lock(state->mu);
        if (state->desc.advertising) out.push_back(state);
    }
    return out;
}

std::chrono::milliseconds SimPlatform::Core::CompletionDelay() {
    std::lock_guard lock(mu);
    return completion_delay;
}

void SimPlatform::Core::Shutdown() {
    completions.Stop();
    advertisements.Stop();
    notifications.Stop();
}

// ---- peripheral ----

void Peripheral::State::ConnectionObjectOpened() {
    std::lock_guard lock(mu);
    ++connection_objects;
}

void Peripheral::State::ConnectionObjectGone() {
    std::lock_guard lock(mu);
    // Must pair with ConnectionObjectOpened. With two objects open, the first to go leaves 1 and
    // returns; the second reaches 0 and ends the subscriptions, so a later connection starts with
    // none.
    if (--connection_objects > 0) return;
    for (auto& [uuid, characteristic] : characteristics) {
        characteristic.cccd = ble::DescriptorValue::None;
        characteristic.subscribers.clear();
    }
}

// The caller must hold mu, as Notify and Connected do; locking here would take it twice on one
// thread.
bool Peripheral::State::IsConnected() const { return connection_objects > 0; }

uint64_t Peripheral::Address() const {
    std::lock_guard lock(state_->mu);
    return state_->desc.address;
}

// Drops the value silently when nothing is connected, the characteristic is unknown or its CCCD is
// None. The value kept by SetValue does not change.
void Peripheral::Notify(const ble::Guid& characteristic, std::vector<uint8_t> value) {
    std::vector<std::shared_ptr<SimCharacteristic>> targets;
    {
        std::lock_guard lock(state_->mu);
        if (!state_->IsConnected()) return;
        auto it = state_->characteristics.find(characteristic);
        if (it == state_->characteristics.end() || it->second.cccd == ble::DescriptorValue::None) return;
        for (auto& weak : it->second.subscribers) {
            // A strong pointer keeps the target alive until the lane has delivered; subscribers
            // already gone are skipped.
            if (auto target = weak.lock()) targets.push_back(std::move(target));
        }
    }
    if (targets.empty()) return;
    // The state points weakly at its core, whose map owns the states; a strong pointer would form
    // a cycle.
    std::shared_ptr<SimPlatform::Core> core = state_->core.lock();
    if (!core) return;
    core->notifications.Post([targets = std::move(targets), value = std::move(value)] {
        for (const auto& target : targets) DeliverValue(*target, value);
    });
}

void Peripheral::SetValue(const ble::Guid& characteristic, std::vector<uint8_t> value) {
    std::lock_guard lock(state_->mu);
    // Adds an entry when the uuid is new, and notifies no subscriber.
    state_->characteristics[characteristic].value = std::move(value);
}

void Peripheral::SetWriteHandler(WriteHandler handler) {
    std::lock_guard lock(state_->mu);
    state_->on_write = std::move(handler);
}

void Peripheral::SetMaxPduSize(uint16_t size) {
    std::lock_guard lock(state_->mu);
    state_->desc.max_pdu_size = size;
}

void Peripheral::SetAdvertising(bool advertising) {
    std::lock_guard lock(state_->mu);
    state_->desc.advertising = advertising;
}

std::vector<WriteRecord> Peripheral::Writes() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

ble::DescriptorValue Peripheral::Cccd(const ble::Guid& characteristic) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->characteristics.find(characteristic);
    return it == state_->characteristics.end() ? ble::DescriptorValue::None : it->second.cccd;
}

bool Peripheral::Connected() const {
    std::lock_guard lock(state_->mu);
    return state_->IsConnected();
}

int Peripheral::ServicesClosed() const {
    std::lock_guard lock(state_->mu);
    return state_->services_closed;
}

int Peripheral::ServicesOpen() const {
    std::lock_guard lock(state_->mu);
    return state_->services_open;
}

// ---- platform ----

SimPlatform::SimPlatform() : core_(std::make_shared<Core>()) {}

SimPlatform::~SimPlatform() {
    // Lambdas of started operations hold the core too, so it can outlive this object; the lanes
    // are therefore stopped explicitly, after the watchers.
    StopWatchers(0);
    core_->Shutdown();
}

std::shared_ptr<Peripheral> SimPlatform::AddPeripheral(PeripheralDescription desc) {
    auto state = std::make_shared<Peripheral::State>();
    state->core = core_;
    for (const ServiceDescription& service : desc.services) {
        for (const CharacteristicDescription& characteristic : service.characteristics) {
            // Keyed by uuid alone: a uuid used in two services shares one entry, and the later
            // value wins.
            state->characteristics[characteristic.uuid].value = characteristic.value;
        }
    }
    const uint64_t address = desc.address;
    state->desc = std::move(desc);
    {
        std::lock_guard lock(core_->mu);
        // Replaces a state already stored for this address; handles to the former one keep theirs.
        core_->peripherals[address] = state;
    }
    return std::make_shared<Peripheral>(state);
}

// Only ends lookup by address or id: a Peripheral handle still holds the state and can go on using
// it.
void SimPlatform::RemovePeripheral(uint64_t address) {
    std::lock_guard lock(core_->mu);
    core_->peripherals.erase(address);
}

void SimPlatform::RemoveAllPeripherals() {
    std::lock_guard lock(core_->mu);
    core_->peripherals.clear();
}

void SimPlatform::SetFault(SimCall call, SimFault fault) {
    std::lock_guard lock(core_->mu);
    core_->faults[call] = std::move(fault);
}

void SimPlatform::ClearFault(SimCall call) {
    std::lock_guard lock(core_->mu);
    core_->faults.erase(call);
}

void SimPlatform::ClearFaults() {
    std::lock_guard lock(core_->mu);
    core_->faults.clear();
}

void SimPlatform::SetCompletionDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(core_->mu);
    core_->completion_delay = delay;
}

void SimPlatform::SetAdvertisingInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(core_->mu);
    core_->advertising_interval = interval;
}

void SimPlatform::StopWatchers(ble::BluetoothError error) {
    std::vector<std::shared_ptr<SimWatcher>> watchers;
    {
        std::lock_guard lock(core_->mu);
        for (auto& weak : core_->watchers) {
            // Collected under the lock but stopped after it, so stopping a watcher may take the
            // core's lock without deadlock.
            if (auto watcher = weak.lock()) watchers.push_back(std::move(watcher));
        }
    }
    for (auto& watcher : watchers) StopWatcherByPlatform(*watcher, error);
}

bool SimPlatform::WaitIdle(std::chrono::milliseconds limit) {
    // One deadline covers both rounds: of 100 ms, a first wait of 30 leaves about 70 for the next.
    const auto deadline = Lane::Clock::now() + limit;
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Lane::Clock::now()); };
    // Twice round, since one lane's work may queue work on another.
    for (int round = 0; round < 2; ++round) {
        if (!core_->completions.WaitIdle(left()) || !core_->notifications.WaitIdle(left()) ||
            !core_->advertisements.WaitIdle(left())) {
            return false;
        }
    }
    return true;
}

Error SimPlatform::Initialize() { return core_->CallError(SimCall::Initialize); }

Result<std::shared_ptr<ble::AdvertisementWatcher>> SimPlatform::NewAdvertisementWatcher() {
    if (Error err = core_->CallError(SimCall::NewAdvertisementWatcher)) return err;
    return NewSimWatcher(core_);
}

Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> SimPlatform::FromBluetoothAddressAsync(
    uint64_t address) {
    std::shared_ptr<Core> core = core_;
    return StartOperation<std::shared_ptr<ble::BluetoothLEDevice>>(
        core_, SimCall::FromBluetoothAddress,
        [core, address](const std::optional<SimFault>&) -> Result<std::shared_ptr<ble::BluetoothLEDevice>> {
            // Looked up when the lambda runs, so a peripheral removed before then counts as
            // unknown.
            std::shared_ptr<Peripheral::State> state = core->Find(address);
            bool known = false;
            if (state) {
                std::lock_guard lock(state->mu);
                known = state->desc.known;
            }
            // An unknown address completes with no device, as the stack does.
            if (!known) return std::shared_ptr<ble::BluetoothLEDevice>();
            return NewSimDevice(core, state);
        });
}

Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> SimPlatform::GattSessionFromDeviceIdAsync(
    const std::string& device_id) {
    std::shared_ptr<Core> core = core_;
    return StartOperation<std::shared_ptr<ble::GattSession>>(
        core_, SimCall::GattSessionFromDeviceId,
        [core, device_id](const std::optional<SimFault>&) -> Result<std::shared_ptr<ble::GattSession>> {
            std::shared_ptr<Peripheral::State> found;
            {
                std::lock_guard lock(core->mu);
                for (auto& [address, state] : core->peripherals) {
                    // The map's key is the address, so ids are compared one by one. Unlike the
                    // lookup by address, this ignores the known flag, and no match is an error.
                    if (DeviceIdOf(address) == device_id) found = state;
                }
            }
            if (found) return NewSimSession(core, found);
            return Error::New("simulated: no device with the id " + device_id);
        });
}

}  // namespace tarvel::platform::sim
