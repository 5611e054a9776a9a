// Discovery in the BlueZ backend: the watchers' discovery sessions on the
// adapter, the sightings they report, and the lookups of devices BlueZ has
// no object for (yet, or no longer).
#include <algorithm>

#include "platform/linux/bluez_core.h"
#include "platform/linux/bluez_properties.h"
#include "log/logger.h"

namespace tarvel::platform::bluez {

namespace {

// How long a stopping watcher waits for BlueZ's answer to StopDiscovery.
constexpr std::chrono::milliseconds kStopAnswerWait{1000};

int AppendVariant(const SdBusApi& api, sd_bus_message* m, const char* key, char type, const void* value) {
    const char signature[2] = {type, 0};
    int r = api.sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = api.sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = api.sd_bus_message_open_container(m, 'v', signature);
    if (r >= 0) r = api.sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = api.sd_bus_message_close_container(m);
    if (r >= 0) r = api.sd_bus_message_close_container(m);
    return r;
}

// The discovery filter: Bluetooth LE only, and every advertisement reported
// (BlueZ emits PropertiesChanged for each one, not only for new data).
int AppendFilter(const SdBusApi& api, sd_bus_message* m) {
    int r = api.sd_bus_message_open_container(m, 'a', "{sv}");
    const int yes = 1;
    if (r >= 0) r = AppendVariant(api, m, "Transport", 's', "le");
    if (r >= 0) r = AppendVariant(api, m, "DuplicateData", 'b', &yes);
    if (r >= 0) r = api.sd_bus_message_close_container(m);
    return r;
}

// A field of a sighting: its value, or why it has none.
template <typename T>
Result<T> Field(Result<T> read) {
    if (!read) return Error::WrapPrefix("bluetooth: ", read.error());
    return read;
}

Sighting SightingOf(uint64_t address, const PropertyReader& device) {
    Sighting s;
    s.address = address;
    Result<std::optional<int64_t>> rssi = device.Integer("RSSI", 'n');
    s.rssi = rssi ? Result<int16_t>(static_cast<int16_t>(rssi->value_or(0))) : Field<int16_t>(rssi.error());
    s.name = Field(device.Text("Name"));
    s.service_uuids = Field(device.Texts("UUIDs"));
    s.manufacturer_data = Field(device.ManufacturerData("ManufacturerData"));
    return s;
}

// A received event from a sighting.
class SightingArgs final : public ble::ReceivedEventArgs, public ble::Advertisement {
public:
    explicit SightingArgs(std::shared_ptr<const Sighting> s) : s_(std::move(s)) {}
    Result<uint64_t> BluetoothAddress() override { return s_->address; }
    Result<int16_t> RawSignalStrengthInDBm() override { return s_->rssi; }
    Result<std::shared_ptr<ble::Advertisement>> GetAdvertisement() override {
        return std::shared_ptr<ble::Advertisement>(std::make_shared<SightingArgs>(s_));
    }
    Result<std::string> LocalName() override { return s_->name; }
    Result<uint32_t> ServiceUuidCount() override {
        if (!s_->service_uuids) return s_->service_uuids.error();
        return static_cast<uint32_t>(s_->service_uuids->size());
    }
    Result<ble::Guid> ServiceUuidAt(uint32_t index) override {
        ble::Guid guid;
        if (!s_->service_uuids || index >= s_->service_uuids->size() ||
            !ParseGuid((*s_->service_uuids)[index], guid)) {
            return Error::New("bluetooth: not a service UUID");
        }
        return guid;
    }
    Result<std::vector<ble::ManufacturerDataSection>> ManufacturerData() override { return s_->manufacturer_data; }

private:
    std::shared_ptr<const Sighting> s_;
};

class StopArgs final : public ble::StoppedEventArgs {
public:
    StopArgs(ble::BluetoothError code, Error cause) : code_(code), cause_(std::move(cause)) {}
    Result<ble::BluetoothError> GetError() override { return code_; }
    Error ErrorCause() override { return cause_; }

private:
    ble::BluetoothError code_;
    Error cause_;
};

// Posts the delivery of what waits for `watcher`, unless one is under way.
void PostDelivery(const std::weak_ptr<EventLane>& lane, const std::shared_ptr<WatcherState>& watcher);

// On the advertisement lane: one sighting to the handlers, then the next in
// a task of its own, so that a Stopped event posted meanwhile comes between.
void DeliverNext(const std::weak_ptr<EventLane>& lane, const std::shared_ptr<WatcherState>& watcher) {
    if (std::shared_ptr<const Sighting> sighting = watcher->sightings.Take()) {
        std::vector<ble::AdvertisementWatcher::ReceivedHandler> handlers;
        {
            std::lock_guard lock(watcher->mu);
            for (auto& [token, h] : watcher->received) handlers.push_back(h);
        }
        if (std::shared_ptr<ble::AdvertisementWatcher> self = watcher->self.lock()) {
            SightingArgs args(sighting);
            for (auto& h : handlers) h(*self, args);
        }
    }
    watcher->sightings.EndDelivery();
    PostDelivery(lane, watcher);
}

void PostDelivery(const std::weak_ptr<EventLane>& lane, const std::shared_ptr<WatcherState>& watcher) {
    if (!watcher->sightings.StartDelivery()) return;
    std::shared_ptr<EventLane> l = lane.lock();
    if (!l || !l->Post([lane, watcher] { DeliverNext(lane, watcher); })) watcher->sightings.EndDelivery();
}

}  // namespace

// ---- the sightings a watcher has not been handed yet ----

bool SightingQueue::Put(std::shared_ptr<const Sighting> sighting) {
    std::lock_guard lock(mu_);
    if (!reporting_) return false;
    auto it = latest_.find(sighting->address);
    if (it != latest_.end()) {
        it->second = std::move(sighting);
        return true;
    }
    // Full: a device not waiting yet is dropped until the handlers catch up.
    if (latest_.size() >= kMaxDevices) return false;
    order_.push_back(sighting->address);
    latest_.emplace(sighting->address, std::move(sighting));
    return true;
}

std::shared_ptr<const Sighting> SightingQueue::Take() {
    std::lock_guard lock(mu_);
    if (order_.empty()) return nullptr;
    const uint64_t address = order_.front();
    order_.pop_front();
    auto it = latest_.find(address);
    std::shared_ptr<const Sighting> sighting = std::move(it->second);
    latest_.erase(it);
    return sighting;
}

bool SightingQueue::StartDelivery() {
    std::lock_guard lock(mu_);
    if (delivering_ || order_.empty()) return false;
    delivering_ = true;
    return true;
}

void SightingQueue::EndDelivery() {
    std::lock_guard lock(mu_);
    delivering_ = false;
}

void SightingQueue::SetReporting(bool reporting) {
    std::lock_guard lock(mu_);
    reporting_ = reporting;
    if (!reporting) {
        latest_.clear();
        order_.clear();
    }
}

// ---- discovery ----

void BluezCore::StartDiscovery(const std::shared_ptr<WatcherState>& watcher, const std::string& adapter,
                               std::function<void(Error)> done) {
    watcher->phase = WatcherState::Phase::Starting;
    watcher->adapter = adapter;
    watcher->stop_asked = false;
    ++watcher->starts;
    if (std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end()) watchers_.push_back(watcher);
    BeginDiscovery(watcher, adapter, watcher->starts, std::move(done));
}

void BluezCore::BeginDiscovery(const std::shared_ptr<WatcherState>& watcher, const std::string& adapter,
                               uint64_t start, std::function<void(Error)> done) {
    if (watcher->phase != WatcherState::Phase::Starting || watcher->starts != start) {
        return done(Error::New("bluetooth: discovery ended while it started"));
    }
    auto started = [this, watcher, done] {
        watcher->phase = WatcherState::Phase::Started;
        watcher->sightings.SetReporting(true);
        done({});
        // Devices seen right now by a discovery already running count too.
        for (const std::string& device : Children(watcher->adapter, kDevice1)) Report(device);
        if (watcher->stop_asked) StopDiscovery(watcher);
    };
    // One discovery session per connection: watchers on one adapter share it,
    // also one that BlueZ is still being asked for.
    for (const auto& other : watchers_) {
        if (other == watcher || other->adapter != adapter) continue;
        if (other->phase == WatcherState::Phase::Started) return started();
        if (other->phase == WatcherState::Phase::Starting && other->asking) {
            other->after_start.push_back(
                [this, watcher, adapter, start, done] { BeginDiscovery(watcher, adapter, start, done); });
            return;
        }
    }
    watcher->asking = true;
    Bus().Call(kBluez, adapter, kAdapter1, "SetDiscoveryFilter", AppendFilter, timings_.quick_call,
               [this, watcher, adapter, done, started](sd_bus_message*, const BusError*) {
                   // A filter BlueZ does not take only costs unfiltered events.
                   Bus().Call(kBluez, adapter, kAdapter1, "StartDiscovery", nullptr, timings_.quick_call,
                              [this, watcher, done, started](sd_bus_message*, const BusError* error) {
                                  watcher->asking = false;
                                  std::vector<std::function<void()>> waiting;
                                  waiting.swap(watcher->after_start);
                                  if (watcher->phase != WatcherState::Phase::Starting) {
                                      done(Error::New("bluetooth: discovery ended while it started"));
                                  } else if (error) {
                                      // Not kept: a refused start would otherwise hold the
                                      // watcher's state and handlers for the core's life.
                                      watcher->phase = WatcherState::Phase::Idle;
                                      watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher),
                                                      watchers_.end());
                                      done(Failed("start discovery", *error));
                                  } else {
                                      started();
                                  }
                                  // Those that waited share the discovery, or ask for their own.
                                  for (auto& begin : waiting) begin();
                              });
               });
}

// The watcher stops with BlueZ's answer to StopDiscovery, or after a
// second at most: under a flood of signals the answer waits behind them.
// Its sightings stop at once. Another watcher on the adapter keeps BlueZ's
// session going.
void BluezCore::StopDiscovery(const std::shared_ptr<WatcherState>& watcher) {
    if (watcher->phase == WatcherState::Phase::Starting) {
        watcher->stop_asked = true;
        return;
    }
    if (watcher->phase != WatcherState::Phase::Started) return;
    watcher->phase = WatcherState::Phase::Stopping;
    watcher->sightings.SetReporting(false);
    for (const auto& other : watchers_) {
        if (other != watcher && other->adapter == watcher->adapter && other->phase == WatcherState::Phase::Started) {
            return EndDiscovery(watcher, kStoppedAsked);
        }
    }
    Bus().Call(kBluez, watcher->adapter, kAdapter1, "StopDiscovery", nullptr, timings_.quick_call,
               [this, watcher](sd_bus_message*, const BusError* error) {
                   if (watcher->phase != WatcherState::Phase::Stopping) {
                       if (error) log::Debug("bluetooth: BlueZ's discovery did not stop", {{"err", error->Cause()}});
                       return;
                   }
                   if (error) return EndDiscovery(watcher, kOtherError, error->Cause());
                   EndDiscovery(watcher, kStoppedAsked);
               });
    Bus().After(kStopAnswerWait, [this, watcher] {
        if (watcher->phase != WatcherState::Phase::Stopping) return;
        log::Debug("bluetooth: BlueZ's answer to StopDiscovery is late; the watcher has stopped");
        EndDiscovery(watcher, kStoppedAsked);
    });
}

void BluezCore::EndDiscoveries(const std::string& adapter, ble::BluetoothError code) {
    for (const auto& watcher : std::vector<std::shared_ptr<WatcherState>>(watchers_)) {
        // A watcher that asked to stop hears it from the answer.
        if (watcher->adapter == adapter && watcher->phase == WatcherState::Phase::Started) EndDiscovery(watcher, code);
    }
}

void BluezCore::EndDiscovery(const std::shared_ptr<WatcherState>& watcher, ble::BluetoothError code, Error cause) {
    watcher->phase = WatcherState::Phase::Idle;
    watcher->stop_asked = false;
    watcher->sightings.SetReporting(false);
    watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
    // Those waiting for its start need not wait for BlueZ's answer now.
    std::vector<std::function<void()>> waiting;
    waiting.swap(watcher->after_start);
    for (auto& begin : waiting) begin();
    advertisements_->Post([watcher, code, cause] {
        std::vector<ble::AdvertisementWatcher::StoppedHandler> handlers;
        {
            std::lock_guard lock(watcher->mu);
            for (auto& [token, h] : watcher->stopped) handlers.push_back(h);
        }
        std::shared_ptr<ble::AdvertisementWatcher> self = watcher->self.lock();
        if (!self) return;
        StopArgs args(code, cause);
        for (auto& h : handlers) h(*self, args);
    });
}

// A device's properties changed: it is reported once the signals that came
// with it are handled, so that a burst of them costs one sighting.
void BluezCore::Report(const std::string& device_path) {
    if (unreported_.empty()) Bus().After(std::chrono::milliseconds(0), [this] { ReportChanged(); });
    unreported_.insert(device_path);
}

void BluezCore::ReportChanged() {
    std::set<std::string> paths;
    paths.swap(unreported_);
    for (const std::string& path : paths) ReportNow(path);
}

void BluezCore::ReportNow(const std::string& device_path) {
    const Properties* device = PropertiesOf(device_path, kDevice1);
    // Only a device seen by this discovery has an RSSI.
    if (device == nullptr || !Find(*device, "RSSI")) return;
    const PropertyReader reader(*device, device_path);
    Result<std::string> text = reader.Text("Address");
    uint64_t address = 0;
    if (!text || !ParseAddress(*text, address)) {
        log::Debug("bluetooth: a BlueZ device without an address is not reported",
                   {{"path", device_path}, {"err", text ? Error::New("not an address: " + *text) : text.error()}});
        return;
    }
    const std::string adapter = ParentOf(device_path);
    std::shared_ptr<const Sighting> sighting;
    for (const auto& watcher : watchers_) {
        if (watcher->adapter != adapter || watcher->phase != WatcherState::Phase::Started) continue;
        if (watcher->self.expired()) continue;  // a lookup's discovery, or a watcher that went
        if (!sighting) sighting = std::make_shared<Sighting>(SightingOf(address, reader));
        if (watcher->sightings.Put(sighting)) PostDelivery(advertisements_, watcher);
    }
}

// ---- device lookups ----

void BluezCore::LookUp(const std::string& path, std::function<void(bool)> done) {
    if (PropertiesOf(path, kDevice1)) return done(true);
    auto lookup = std::make_shared<Lookup>(Lookup{path, std::make_shared<WatcherState>(), std::move(done)});
    lookups_.push_back(lookup);
    StartDiscovery(lookup->discovery, ParentOf(path), [this, lookup](Error err) {
        // Without a discovery nothing will bring the device.
        if (err) FinishLookup(lookup, false);
    });
    Bus().After(timings_.lookup, [this, lookup] { FinishLookup(lookup, PropertiesOf(lookup->path, kDevice1) != nullptr); });
}

void BluezCore::CheckLookups(const std::string& path) {
    for (const auto& lookup : std::vector<std::shared_ptr<Lookup>>(lookups_.begin(), lookups_.end())) {
        if (lookup->path == path && PropertiesOf(path, kDevice1)) FinishLookup(lookup, true);
    }
}

void BluezCore::FinishLookup(const std::shared_ptr<Lookup>& lookup, bool found) {
    auto it = std::find(lookups_.begin(), lookups_.end(), lookup);
    if (it == lookups_.end()) return;
    lookups_.erase(it);
    StopDiscovery(lookup->discovery);
    lookup->done(found);
}

}  // namespace tarvel::platform::bluez
