#include "platform/linux/ble_bluez.h"

#include "platform/linux/ble_bluez_gatt.h"
#include "platform/linux/bluez_operation.h"
#include "platform/linux/sd_bus_api.h"

namespace tarvel::platform::bluez {

namespace {

// Discovery on the powered adapter (Adapter1.StartDiscovery, Bluetooth LE
// only); advertisements come from the Device1 objects' InterfacesAdded and
// PropertiesChanged, the stop from StopDiscovery's reply or from
// Discovering turning false.
class BluezWatcher final : public ble::AdvertisementWatcher {
public:
    explicit BluezWatcher(std::shared_ptr<BluezCore> core)
        : core_(std::move(core)), state_(std::make_shared<WatcherState>()) {}
    ~BluezWatcher() override {
        core_->PostIfConnected([core = core_.get(), state = state_] { core->StopDiscovery(state); });
    }

    static std::shared_ptr<BluezWatcher> New(std::shared_ptr<BluezCore> core) {
        auto w = std::make_shared<BluezWatcher>(std::move(core));
        w->state_->self = w;
        return w;
    }

    // BlueZ's discovery always scans actively.
    Error SetScanningMode(ble::ScanningMode) override { return {}; }

    Result<ble::EventToken> AddReceived(ReceivedHandler handler) override {
        const ble::EventToken token = core_->NextToken();
        std::lock_guard lock(state_->mu);
        state_->received.emplace(token, std::move(handler));
        return token;
    }
    Error RemoveReceived(ble::EventToken token) override {
        std::lock_guard lock(state_->mu);
        return state_->received.erase(token) ? Error() : Error::New("bluetooth: no such handler");
    }
    Result<ble::EventToken> AddStopped(StoppedHandler handler) override {
        const ble::EventToken token = core_->NextToken();
        std::lock_guard lock(state_->mu);
        state_->stopped.emplace(token, std::move(handler));
        return token;
    }
    Error RemoveStopped(ble::EventToken token) override {
        std::lock_guard lock(state_->mu);
        return state_->stopped.erase(token) ? Error() : Error::New("bluetooth: no such handler");
    }

    Error Start() override {
        Result<std::string> adapter = core_->Ready();
        if (!adapter) return adapter.error();
        return core_
            ->OnBusAsync<bool>(
                [core = core_.get(), state = state_, adapter = *adapter](std::function<void(Result<bool>)> done) {
                    if (state->phase != WatcherState::Phase::Idle) {
                        return done(Error::New("bluetooth: the watcher is already started"));
                    }
                    core->StartDiscovery(state, adapter, [done](Error err) {
                        if (err) return done(err);
                        done(true);
                    });
                },
                2 * core_->Timings().quick_call + std::chrono::seconds(1))
            .error();
    }

    Error Stop() override {
        core_->PostIfConnected([core = core_.get(), state = state_] { core->StopDiscovery(state); });
        return {};
    }

private:
    std::shared_ptr<BluezCore> core_;
    std::shared_ptr<WatcherState> state_;
};

class BluezPlatform final : public ble::Platform {
public:
    explicit BluezPlatform(std::shared_ptr<BluezCore> core) : core_(std::move(core)) {}

    // Nothing to prepare per thread; says whether Bluetooth LE can be used.
    Error Initialize() override { return core_->Ready().error(); }

    Result<std::shared_ptr<ble::AdvertisementWatcher>> NewAdvertisementWatcher() override {
        if (Result<std::string> adapter = core_->Ready(); !adapter) return adapter.error();
        return std::shared_ptr<ble::AdvertisementWatcher>(BluezWatcher::New(core_));
    }

    // The device object BlueZ has for the address on the adapter: there is
    // one once a discovery has seen the device (or it is paired). BlueZ drops
    // a device it has not seen for a while, so one it has no object for is
    // looked for by a short discovery; none then completes with no device.
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> FromBluetoothAddressAsync(
        uint64_t address) override {
        Result<std::string> adapter = core_->Ready();
        if (!adapter) return adapter.error();
        const std::string path = DevicePath(*adapter, address);
        auto op = NewBluezOperation<std::shared_ptr<ble::BluetoothLEDevice>>(core_->Completions());
        Error err = core_->Post([core = core_, op, path] {
            core->LookUp(path, [core, op, path](bool found) {
                op->Complete(found ? NewDevice(core, path) : std::shared_ptr<ble::BluetoothLEDevice>());
            });
        });
        if (err) return err;
        return ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>(op);
    }

    // The device id is the device's object path; the session is its connection.
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> GattSessionFromDeviceIdAsync(
        const std::string& device_id) override {
        return ConnectSession(core_, device_id);
    }

private:
    std::shared_ptr<BluezCore> core_;
};

}  // namespace

std::shared_ptr<ble::Platform> NewBluezPlatform(BluezCore::Loader load, BluezTimings timings) {
    return std::make_shared<BluezPlatform>(MakeCore(std::move(load), timings));
}

}  // namespace tarvel::platform::bluez

namespace tarvel::platform {

// One connection to the system bus for the process.
std::shared_ptr<ble::Platform> ble::NewPlatform() {
    static const std::shared_ptr<bluez::BluezCore> core = bluez::MakeCore([] { return bluez::ProcessSdBus(); });
    return std::make_shared<bluez::BluezPlatform>(core);
}

}  // namespace tarvel::platform
