// The simulated advertisement watcher: while started, every advertising
// peripheral is received once per advertising interval; Stop (or the stack
// itself) ends it with one Stopped event. Both events come on the
// platform's advertisement thread, so no Received follows the Stopped.
#include <map>

#include "platform/sim/ble_sim_core.h"

namespace tarvel::platform::sim {

namespace {

// Holds copies of the advertised data, so a handler may keep it after the event and later changes
// to the peripheral do not show. The weak pointer to the core means a kept advertisement does not
// keep the platform alive; once the core is gone the data can still be read, without faults.
class SimAdvertisement final : public ble::Advertisement {
public:
    SimAdvertisement(std::weak_ptr<SimPlatform::Core> core, const PeripheralDescription& desc)
        : core_(std::move(core)),
          local_name_(desc.local_name),
          service_uuids_(desc.service_uuids),
          manufacturer_data_(desc.manufacturer_data) {}

    Result<std::string> LocalName() override { return local_name_; }
    Result<uint32_t> ServiceUuidCount() override { return static_cast<uint32_t>(service_uuids_.size()); }
    Result<ble::Guid> ServiceUuidAt(uint32_t index) override {
        if (auto core = core_.lock()) {
            if (Error err = core->CallError(SimCall::AdvertisedServiceUuid)) return err;
        }
        // With two UUIDs, indexes 0 and 1 are valid and 2 fails.
        if (index >= service_uuids_.size()) return Error::New("simulated: index out of range");
        return service_uuids_[index];
    }
    Result<std::vector<ble::ManufacturerDataSection>> ManufacturerData() override { return manufacturer_data_; }

private:
    std::weak_ptr<SimPlatform::Core> core_;
    std::string local_name_;
    std::vector<ble::Guid> service_uuids_;
    std::vector<ble::ManufacturerDataSection> manufacturer_data_;
};

class SimReceivedArgs final : public ble::ReceivedEventArgs {
public:
    SimReceivedArgs(const std::weak_ptr<SimPlatform::Core>& core, const PeripheralDescription& desc)
        : address_(desc.address), rssi_(desc.rssi) {
        // Without an advertisement the pointer stays null, and GetAdvertisement() then succeeds
        // with null, so a handler has to test the pointer as well as the error.
        if (desc.with_advertisement) advertisement_ = std::make_shared<SimAdvertisement>(core, desc);
    }
    Result<uint64_t> BluetoothAddress() override { return address_; }
    Result<int16_t> RawSignalStrengthInDBm() override { return rssi_; }
    Result<std::shared_ptr<ble::Advertisement>> GetAdvertisement() override { return advertisement_; }

private:
    uint64_t address_;
    int16_t rssi_;
    std::shared_ptr<ble::Advertisement> advertisement_;
};

// Carries either a code or an error. With an error the Stopped event still arrives, and it is the
// reading of its code that fails.
class SimStoppedArgs final : public ble::StoppedEventArgs {
public:
    explicit SimStoppedArgs(Result<ble::BluetoothError> error) : error_(std::move(error)) {}
    Result<ble::BluetoothError> GetError() override { return error_; }

private:
    Result<ble::BluetoothError> error_;
};

}  // namespace

// Runs as a chain of Tick tasks on the advertisement thread, each posting the next while the
// status is Started. mu_ guards the status and both handler maps, and is never held while a
// handler runs, so handlers may call Start, Stop or the add and remove methods.
class SimWatcher final : public ble::AdvertisementWatcher, public std::enable_shared_from_this<SimWatcher> {
public:
    explicit SimWatcher(std::shared_ptr<SimPlatform::Core> core) : core_(std::move(core)) {}

    Error SetScanningMode(ble::ScanningMode) override { return core_->CallError(SimCall::SetScanningMode); }

    Result<ble::EventToken> AddReceived(ReceivedHandler handler) override {
        if (Error err = core_->CallError(SimCall::AddReceived)) return err;
        std::lock_guard lock(mu_);
        const ble::EventToken token = core_->next_token++;
        // Shared so that a handler removed during an event stays alive until its call returns.
        received_[token] = std::make_shared<ReceivedHandler>(std::move(handler));
        return token;
    }

    Error RemoveReceived(ble::EventToken token) override {
        std::lock_guard lock(mu_);
        received_.erase(token);
        return {};
    }

    Result<ble::EventToken> AddStopped(StoppedHandler handler) override {
        if (Error err = core_->CallError(SimCall::AddStopped)) return err;
        std::lock_guard lock(mu_);
        const ble::EventToken token = core_->next_token++;
        stopped_[token] = std::make_shared<StoppedHandler>(std::move(handler));
        return token;
    }

    Error RemoveStopped(ble::EventToken token) override {
        std::lock_guard lock(mu_);
        stopped_.erase(token);
        return {};
    }

    Error Start() override {
        if (Error err = core_->CallError(SimCall::WatcherStart)) return err;
        {
            std::lock_guard lock(mu_);
            if (status_ == Status::Started) return Error::New("simulated: the watcher is already started");
            status_ = Status::Started;
        }
        std::weak_ptr<SimWatcher> self = weak_from_this();
        // Posted without a delay, so the first round does not wait for an interval, and handlers
        // do not run inside Start. The weak pointer lets the chain end by itself when the central
        // releases the watcher.
        core_->advertisements.Post([self] {
            if (auto watcher = self.lock()) watcher->Tick();
        });
        return {};
    }

    Error Stop() override {
        // A fault here returns before the status changes, so the watcher keeps running and no
        // Stopped event is sent.
        if (Error err = core_->CallError(SimCall::WatcherStop)) return err;
        const std::optional<SimFault> fault = core_->TakeFault(SimCall::StoppedError);
        if (fault && fault->error) {
            EndWith(fault->error);
        } else {
            // Without a fault the event carries code 0; a StoppedError fault with status 2 makes
            // it carry 2.
            EndWith(fault && fault->status ? *fault->status : ble::BluetoothError{0});
        }
        return {};
    }

    void EndWith(Result<ble::BluetoothError> code) {
        {
            std::lock_guard lock(mu_);
            // Test and change happen under one lock, so when Stop and StopWatchers meet, the first
            // posts the event and the second returns without another.
            if (status_ == Status::Stopping || status_ == Status::Stopped) return;
            status_ = Status::Stopping;
        }
        // A strong pointer, unlike in Start: the Stopped event is delivered even if the central
        // drops the watcher right after stopping it.
        std::shared_ptr<SimWatcher> self = shared_from_this();
        core_->advertisements.Post([self, code = std::move(code)] { self->Stopped(code); });
    }

private:
    // Stopping lasts from the request until the Stopped event is handled on the advertisement
    // thread; Received events are already held back during it.
    enum class Status { Created, Started, Stopping, Stopped };

    bool IsStarted() {
        std::lock_guard lock(mu_);
        return status_ == Status::Started;
    }

    void Tick() {
        for (const auto& state : core_->Advertising()) {
            // Checked before each peripheral, so a stop cuts a round short: if the handler for the
            // first of three peripherals calls Stop, the other two are not reported.
            if (!IsStarted()) return;
            PeripheralDescription desc;
            {
                std::lock_guard lock(state->mu);
                // Copied so that handlers run without the peripheral's lock and the event shows
                // one consistent description.
                desc = state->desc;
            }
            SimReceivedArgs args(core_, desc);
            for (const auto& handler : Handlers(received_)) (*handler)(*this, args);
        }
        std::chrono::milliseconds interval;
        {
            std::lock_guard lock(core_->mu);
            // Read again after each round, so a new interval applies from the next post. The wait
            // starts once the handlers are done, which makes the real period the interval plus
            // their running time.
            interval = core_->advertising_interval;
        }
        std::weak_ptr<SimWatcher> self = weak_from_this();
        if (IsStarted()) {
            core_->advertisements.Post(
                [self] {
                    if (auto watcher = self.lock()) watcher->Tick();
                },
                interval);
        }
    }

    void Stopped(const Result<ble::BluetoothError>& code) {
        {
            std::lock_guard lock(mu_);
            // Set before the handlers run, so a Stopped handler can start the watcher again.
            status_ = Status::Stopped;
        }
        SimStoppedArgs args(code);
        for (const auto& handler : Handlers(stopped_)) (*handler)(*this, args);
    }

    // A copy of the handlers, so that one may remove itself while running.
    template <typename H>
    std::vector<std::shared_ptr<H>> Handlers(const std::map<ble::EventToken, std::shared_ptr<H>>& handlers) {
        // Callers pass the map by reference without the lock; it is read only here, under mu_.
        std::lock_guard lock(mu_);
        std::vector<std::shared_ptr<H>> out;
        for (const auto& [token, handler] : handlers) out.push_back(handler);
        return out;
    }

    std::shared_ptr<SimPlatform::Core> core_;
    std::mutex mu_;
    Status status_ = Status::Created;
    std::map<ble::EventToken, std::shared_ptr<ReceivedHandler>> received_;
    std::map<ble::EventToken, std::shared_ptr<StoppedHandler>> stopped_;
};

std::shared_ptr<ble::AdvertisementWatcher> NewSimWatcher(const std::shared_ptr<SimPlatform::Core>& core) {
    auto watcher = std::make_shared<SimWatcher>(core);
    std::lock_guard lock(core->mu);
    // Drops the entries of released watchers, so the list does not grow with every scan. The
    // entries are weak, so being registered does not keep a watcher alive.
    std::erase_if(core->watchers, [](const std::weak_ptr<SimWatcher>& w) { return w.expired(); });
    core->watchers.push_back(watcher);
    return watcher;
}

// Goes straight to EndWith, so faults set for WatcherStop or StoppedError do not apply to a stop
// by the platform.
void StopWatcherByPlatform(SimWatcher& watcher, ble::BluetoothError error) { watcher.EndWith(error); }

}  // namespace tarvel::platform::sim
