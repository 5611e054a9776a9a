#include "platform/linux/bluez_core.h"

#include <algorithm>
#include <cstdio>

#include "base/hex.h"

namespace tarvel::platform::bluez {

namespace {

constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// BluetoothError values of a watcher's Stopped event.
constexpr ble::BluetoothError kStoppedAsked = 0;
constexpr ble::BluetoothError kRadioNotAvailable = 1;
constexpr ble::BluetoothError kOtherError = 4;
constexpr std::chrono::milliseconds kStopSettle{100};

// The last path element's parent: /org/bluez/hci0 of /org/bluez/hci0/dev_...
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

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

Sighting SightingOf(uint64_t address, const Properties& device) {
    Sighting s;
    s.address = address;
    if (const BusValue* rssi = Find(device, "RSSI"); rssi && rssi->IsInteger())
        s.rssi = static_cast<int16_t>(rssi->integer);
    s.name = TextOf(device, "Name");
    if (const BusValue* uuids = Find(device, "UUIDs")) s.service_uuids = uuids->Texts();
    if (const BusValue* data = Find(device, "ManufacturerData")) {
        for (const BusValue& entry : data->items) {
            if (entry.type != 'e' || entry.items.size() != 2 || !entry.items[0].IsInteger()) continue;
            const BusValue& bytes = entry.items[1].Unwrapped();
            if (!bytes.IsBytes()) continue;
            s.manufacturer_data.push_back({static_cast<uint16_t>(entry.items[0].integer), bytes.bytes});
        }
    }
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
    Result<uint32_t> ServiceUuidCount() override { return static_cast<uint32_t>(s_->service_uuids.size()); }
    Result<ble::Guid> ServiceUuidAt(uint32_t index) override {
        ble::Guid guid;
        if (index >= s_->service_uuids.size() || !ParseGuid(s_->service_uuids[index], guid)) {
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
    explicit StopArgs(ble::BluetoothError code) : code_(code) {}
    Result<ble::BluetoothError> GetError() override { return code_; }

private:
    ble::BluetoothError code_;
};

class ValueArgs final : public ble::ValueChangedEventArgs {
public:
    explicit ValueArgs(const std::vector<uint8_t>& value) : value_(value) {}
    Result<std::vector<uint8_t>> CharacteristicValue() override { return value_; }

private:
    const std::vector<uint8_t>& value_;
};

}  // namespace

bool ParseAddress(const std::string& text, uint64_t& out) {
    if (text.size() != 17) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < 17; ++i) {
        if (i % 3 == 2) {
            if (text[i] != ':') return false;
            continue;
        }
        const int d = HexDigitValue(text[i]);
        if (d < 0) return false;
        value = value << 4 | static_cast<uint64_t>(d);
    }
    out = value;
    return true;
}

std::string DevicePath(const std::string& adapter, uint64_t address) {
    char name[32];
    std::snprintf(name, sizeof name, "/dev_%02X_%02X_%02X_%02X_%02X_%02X", static_cast<unsigned>(address >> 40 & 0xFF),
                  static_cast<unsigned>(address >> 32 & 0xFF), static_cast<unsigned>(address >> 24 & 0xFF),
                  static_cast<unsigned>(address >> 16 & 0xFF), static_cast<unsigned>(address >> 8 & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return adapter + name;
}

bool ParseGuid(const std::string& text, ble::Guid& out) {
    std::optional<std::array<uint8_t, 16>> bytes = ParseUuidText(text);
    if (!bytes) return false;
    out = ble::GuidFromBytes(*bytes);
    return true;
}

BluezCore::BluezCore(Loader load)
    : load_(std::move(load)),
      completions_(std::make_shared<EventLane>()),
      advertisements_(std::make_shared<EventLane>()),
      notifications_(std::make_shared<EventLane>()) {}

BluezCore::~BluezCore() {
    // The dispatch thread ends first: nothing posts to the lanes after it.
    // Joined outside the lock, which its last tasks may take.
    std::unique_ptr<BusConnection> bus;
    {
        std::lock_guard lock(open_mu_);
        bus = std::move(bus_);
    }
    bus.reset();
}

Result<BusConnection*> BluezCore::Connection() {
    std::unique_lock lock(open_mu_);
    while (bus_ && bus_->Lost()) {
        // A lost connection: its thread ends after its last tasks, which may take the lock.
        std::unique_ptr<BusConnection> lost = std::move(bus_);
        lock.unlock();
        lost.reset();
        lock.lock();
    }
    if (bus_) return bus_.get();
    Result<const SdBusApi*> api = load_();
    if (!api) return api.error();
    Result<std::unique_ptr<BusConnection>> opened = BusConnection::Open(**api, [this] { OnLost(); });
    if (!opened) return opened.error();
    bus_ = std::move(opened).value();
    BusConnection* bus = bus_.get();
    if (!bus->Post([this, bus] {
            dispatch_bus_ = bus;
            Listen(*bus);
        })) {
        return NotAvailable("the system bus connection was lost");
    }
    if (Error err = SyncOn(*bus)) return err;
    return bus;
}

std::shared_ptr<BluezCore> MakeCore(BluezCore::Loader load) {
    return std::shared_ptr<BluezCore>(new BluezCore(std::move(load)), [](BluezCore* core) {
        if (OnPlatformThread()) {
            std::thread([core] { delete core; }).detach();
        } else {
            delete core;
        }
    });
}

void BluezCore::PostIfConnected(std::function<void()> task) {
    // On a thread of the platform (an object released by a handler) the lock
    // may be held by a caller that waits for this very thread: it is held
    // while a connection is being opened, when the one there was is gone.
    std::unique_lock lock(open_mu_, std::defer_lock);
    if (OnPlatformThread()) {
        if (!lock.try_lock()) return;
    } else {
        lock.lock();
    }
    if (bus_ && !bus_->Lost()) bus_->Post(std::move(task));
}

Error BluezCore::Post(std::function<void()> task) {
    Result<BusConnection*> bus = Connection();
    if (!bus) return bus.error();
    if (!(*bus)->Post(std::move(task))) return NotAvailable("the system bus connection was lost");
    return {};
}

Error BluezCore::SyncOn(BusConnection& bus) {
    struct Done {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    if (!bus.Post([this, done] {
            Sync([done] {
                std::lock_guard lock(done->mu);
                done->done = true;
                done->cv.notify_all();
            });
        })) {
        return NotAvailable("the system bus connection was lost");
    }
    std::unique_lock lock(done->mu);
    if (!done->cv.wait_for(lock, kQuickCall + std::chrono::seconds(1), [&done] { return done->done; })) {
        return NotAvailable("the system bus does not answer");
    }
    return {};
}

void BluezCore::Sync(std::function<void()> done) {
    Bus().Call(kBluez, "/", kObjectManager, "GetManagedObjects", nullptr, kQuickCall,
               [this, done](sd_bus_message* reply, const BusError* error) {
                   if (error) {
                       bluez_running_ = false;
                       objects_.clear();
                       const bool absent = error->name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                                           error->name == "org.freedesktop.DBus.Error.NameHasNoOwner";
                       sync_failure_ = absent ? std::string() : error->Text();
                       return done();
                   }
                   Result<BusValue> tree = ReadValue(Bus().Api(), reply);
                   objects_.clear();
                   if (tree) {
                       for (const BusValue& entry : tree->items) {
                           if (entry.type != 'e' || entry.items.size() != 2) continue;
                           objects_[entry.items[0].text] = ToInterfaces(entry.items[1]);
                       }
                   }
                   bluez_running_ = true;
                   sync_failure_.clear();
                   done();
               });
}

void BluezCore::Listen(BusConnection& bus) {
    const std::string from_bluez = std::string("type='signal',sender='") + kBluez + "',";
    // Without them the backend would answer from a stale picture: a failure
    // makes Bluetooth LE unavailable on this connection.
    const std::pair<std::string, BusConnection::SignalHandler> matches[] = {
        {from_bluez + "interface='" + kObjectManager + "',member='InterfacesAdded'",
         [this](sd_bus_message* m) { OnInterfacesAdded(m); }},
        {from_bluez + "interface='" + kObjectManager + "',member='InterfacesRemoved'",
         [this](sd_bus_message* m) { OnInterfacesRemoved(m); }},
        {from_bluez + "interface='" + kProperties + "',member='PropertiesChanged',path_namespace='/org/bluez'",
         [this](sd_bus_message* m) { OnPropertiesChanged(m); }},
        {std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='") +
             kBluez + "'",
         [this](sd_bus_message* m) { OnNameOwnerChanged(m); }},
    };
    for (const auto& [rule, handler] : matches) {
        if (Error err = bus.AddMatch(rule, handler); err && listen_failure_.empty()) listen_failure_ = err.Message();
    }
}

Result<std::string> BluezCore::Ready() {
    Result<BusConnection*> bus = Connection();
    if (!bus) return bus.error();
    Result<bool> running = OnBus<bool>([this]() -> Result<bool> { return bluez_running_; });
    if (!running) return running.error();
    // BlueZ may have started since we last looked.
    if (!*running) {
        if (Error err = SyncOn(**bus)) return err;
    }
    return OnBus<std::string>([this] { return PoweredAdapter(); });
}

Result<std::string> BluezCore::PoweredAdapter() const {
    if (!listen_failure_.empty()) return Error::New(listen_failure_);
    if (!bluez_running_) {
        std::string cause = "BlueZ (org.bluez) is not running on the system bus";
        if (!sync_failure_.empty()) cause = "BlueZ (org.bluez) does not answer: " + sync_failure_;
        return NotAvailable(cause);
    }
    std::string off;
    for (const auto& [path, interfaces] : objects_) {
        auto it = interfaces.find(kAdapter1);
        if (it == interfaces.end()) continue;
        if (BoolOf(it->second, "Powered")) return path;
        if (off.empty()) off = path;
    }
    if (!off.empty()) return NotAvailable("the Bluetooth adapter is powered off (" + off + ")");
    return NotAvailable("no Bluetooth adapter");
}

const Properties* BluezCore::PropertiesOf(const std::string& path, const char* interface) const {
    auto object = objects_.find(path);
    if (object == objects_.end()) return nullptr;
    auto it = object->second.find(interface);
    return it == object->second.end() ? nullptr : &it->second;
}

std::vector<std::string> BluezCore::Children(const std::string& parent, const char* interface) const {
    std::vector<std::string> paths;
    const std::string prefix = parent + "/";
    for (auto it = objects_.lower_bound(prefix);
         it != objects_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // deeper down
        if (it->second.count(interface)) paths.push_back(it->first);
    }
    return paths;
}

// ---- signals ----

void BluezCore::OnInterfacesAdded(sd_bus_message* m) {
    Result<std::vector<BusValue>> args = ReadAll(Bus().Api(), m);
    if (!args || args->size() < 2 || !(*args)[0].IsText()) return;
    const std::string& path = (*args)[0].text;
    Interfaces added = ToInterfaces((*args)[1]);
    Interfaces& object = objects_[path];
    for (auto& [name, props] : added) object[name] = std::move(props);
    if (added.count(kDevice1)) Report(path);
}

void BluezCore::OnInterfacesRemoved(sd_bus_message* m) {
    Result<std::vector<BusValue>> args = ReadAll(Bus().Api(), m);
    if (!args || args->size() < 2 || !(*args)[0].IsText()) return;
    const std::string& path = (*args)[0].text;
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    for (const std::string& name : (*args)[1].Texts()) object->second.erase(name);
    if (object->second.empty()) objects_.erase(object);
    CheckResolveWaits(path);
    // An adapter that goes takes its discovery with it.
    if (!PropertiesOf(path, kAdapter1)) {
        for (const auto& watcher : std::vector<std::shared_ptr<WatcherState>>(watchers_)) {
            if (watcher->adapter == path && watcher->phase != WatcherState::Phase::Idle) {
                EndDiscovery(watcher, kRadioNotAvailable);
            }
        }
    }
}

void BluezCore::OnPropertiesChanged(sd_bus_message* m) {
    const char* raw_path = Bus().Api().sd_bus_message_get_path(m);
    if (raw_path == nullptr) return;
    const std::string path = raw_path;
    Result<std::vector<BusValue>> args = ReadAll(Bus().Api(), m);
    if (!args || args->size() < 2 || !(*args)[0].IsText()) return;
    const std::string& interface = (*args)[0].text;
    Properties changed = ToProperties((*args)[1]);

    if (interface == kGattCharacteristic1) {
        if (const BusValue* value = Find(changed, "Value"); value && value->IsBytes()) DeliverValue(path, value->bytes);
    }
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    auto props = object->second.find(interface);
    if (props == object->second.end()) return;
    for (auto& [name, value] : changed) props->second[name] = value;
    if (args->size() >= 3) {
        for (const std::string& name : (*args)[2].Texts()) props->second.erase(name);
    }

    if (interface == kAdapter1) {
        const BusValue* discovering = Find(changed, "Discovering");
        const BusValue* powered = Find(changed, "Powered");
        if (powered && powered->integer == 0) {
            EndDiscoveries(path, kRadioNotAvailable);
        } else if (discovering && discovering->integer == 0) {
            // Switching the adapter off may say so right after: wait for
            // that a moment, so that the stop carries the right reason.
            Bus().After(kStopSettle, [this, path] {
                const Properties* adapter = PropertiesOf(path, kAdapter1);
                if (adapter && BoolOf(*adapter, "Discovering")) return;
                EndDiscoveries(path, adapter && BoolOf(*adapter, "Powered") ? kOtherError : kRadioNotAvailable);
            });
        }
    } else if (interface == kDevice1) {
        for (const char* name : {"RSSI", "ManufacturerData", "ServiceData", "UUIDs", "Name", "TxPower"}) {
            if (changed.count(name)) {
                Report(path);
                break;
            }
        }
        if (changed.count("ServicesResolved") || changed.count("Connected")) CheckResolveWaits(path);
    }
}

void BluezCore::OnNameOwnerChanged(sd_bus_message* m) {
    Result<std::vector<BusValue>> args = ReadAll(Bus().Api(), m);
    if (!args || args->size() < 3) return;
    Forget("BlueZ (org.bluez) stopped");
    if (!(*args)[2].text.empty()) Sync([] {});  // a new bluetoothd: read its objects
}

void BluezCore::OnLost() {
    Forget("the system bus connection was lost");
    dispatch_bus_ = nullptr;
    listen_failure_.clear();  // the next connection subscribes afresh
}

void BluezCore::Forget(const std::string& why) {
    bluez_running_ = false;
    objects_.clear();
    for (const auto& watcher : std::vector<std::shared_ptr<WatcherState>>(watchers_)) {
        if (watcher->phase != WatcherState::Phase::Idle) EndDiscovery(watcher, kRadioNotAvailable);
    }
    std::list<std::shared_ptr<ResolveWait>> waits;
    waits.swap(resolve_waits_);
    for (const auto& wait : waits) wait->done(NotAvailable(why));
}

// ---- discovery ----

void BluezCore::StartDiscovery(const std::shared_ptr<WatcherState>& watcher, const std::string& adapter,
                               std::function<void(Error)> done) {
    watcher->phase = WatcherState::Phase::Starting;
    watcher->adapter = adapter;
    watcher->stop_asked = false;
    if (std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end()) watchers_.push_back(watcher);
    auto started = [this, watcher, done] {
        watcher->phase = WatcherState::Phase::Started;
        done({});
        // Devices seen right now by a discovery already running count too.
        for (const std::string& device : Children(watcher->adapter, kDevice1)) Report(device);
        if (watcher->stop_asked) StopDiscovery(watcher);
    };
    // One discovery session per connection: watchers on one adapter share it.
    for (const auto& other : watchers_) {
        if (other != watcher && other->adapter == adapter && other->phase == WatcherState::Phase::Started) {
            return started();
        }
    }
    Bus().Call(kBluez, adapter, kAdapter1, "SetDiscoveryFilter", AppendFilter, kQuickCall,
               [this, watcher, adapter, done, started](sd_bus_message*, const BusError*) {
                   // A filter BlueZ does not take only costs unfiltered events.
                   Bus().Call(kBluez, adapter, kAdapter1, "StartDiscovery", nullptr, kQuickCall,
                              [watcher, done, started](sd_bus_message*, const BusError* error) {
                                  if (watcher->phase != WatcherState::Phase::Starting) {
                                      return done(Error::New("bluetooth: discovery ended while it started"));
                                  }
                                  if (error) {
                                      watcher->phase = WatcherState::Phase::Idle;
                                      return done(Failed("start discovery", *error));
                                  }
                                  started();
                              });
               });
}

void BluezCore::StopDiscovery(const std::shared_ptr<WatcherState>& watcher) {
    if (watcher->phase == WatcherState::Phase::Starting) {
        watcher->stop_asked = true;
        return;
    }
    if (watcher->phase != WatcherState::Phase::Started) return;
    watcher->phase = WatcherState::Phase::Stopping;
    for (const auto& other : watchers_) {
        if (other != watcher && other->adapter == watcher->adapter && other->phase == WatcherState::Phase::Started) {
            return EndDiscovery(watcher, kStoppedAsked);
        }
    }
    Bus().Call(kBluez, watcher->adapter, kAdapter1, "StopDiscovery", nullptr, kQuickCall,
               [this, watcher](sd_bus_message*, const BusError* error) {
                   if (watcher->phase != WatcherState::Phase::Stopping) return;
                   EndDiscovery(watcher, error ? kOtherError : kStoppedAsked);
               });
}

void BluezCore::EndDiscoveries(const std::string& adapter, ble::BluetoothError code) {
    for (const auto& watcher : std::vector<std::shared_ptr<WatcherState>>(watchers_)) {
        // A watcher that asked to stop hears it from the reply.
        if (watcher->adapter == adapter && watcher->phase == WatcherState::Phase::Started) EndDiscovery(watcher, code);
    }
}

void BluezCore::EndDiscovery(const std::shared_ptr<WatcherState>& watcher, ble::BluetoothError code) {
    watcher->phase = WatcherState::Phase::Idle;
    watcher->stop_asked = false;
    watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
    advertisements_->Post([watcher, code] {
        std::vector<ble::AdvertisementWatcher::StoppedHandler> handlers;
        {
            std::lock_guard lock(watcher->mu);
            for (auto& [token, h] : watcher->stopped) handlers.push_back(h);
        }
        std::shared_ptr<ble::AdvertisementWatcher> self = watcher->self.lock();
        if (!self) return;
        StopArgs args(code);
        for (auto& h : handlers) h(*self, args);
    });
}

void BluezCore::Report(const std::string& device_path) {
    const Properties* device = PropertiesOf(device_path, kDevice1);
    // Only a device seen by this discovery has an RSSI.
    if (device == nullptr || !Find(*device, "RSSI")) return;
    uint64_t address = 0;
    if (!ParseAddress(TextOf(*device, "Address"), address)) return;
    const std::string adapter = ParentOf(device_path);
    std::shared_ptr<const Sighting> sighting;
    for (const auto& watcher : watchers_) {
        if (watcher->adapter != adapter || watcher->phase != WatcherState::Phase::Started) continue;
        if (!sighting) sighting = std::make_shared<Sighting>(SightingOf(address, *device));
        advertisements_->Post([watcher, sighting] {
            std::vector<ble::AdvertisementWatcher::ReceivedHandler> handlers;
            {
                std::lock_guard lock(watcher->mu);
                for (auto& [token, h] : watcher->received) handlers.push_back(h);
            }
            std::shared_ptr<ble::AdvertisementWatcher> self = watcher->self.lock();
            if (!self) return;
            SightingArgs args(sighting);
            for (auto& h : handlers) h(*self, args);
        });
    }
}

// ---- connections ----

void BluezCore::WhenResolved(const std::string& path, std::chrono::milliseconds limit,
                             std::function<void(Error)> done) {
    auto wait = std::make_shared<ResolveWait>(ResolveWait{path, std::move(done)});
    resolve_waits_.push_back(wait);
    CheckResolveWaits(path);
    Bus().After(limit, [this, wait, limit] {
        auto it = std::find(resolve_waits_.begin(), resolve_waits_.end(), wait);
        if (it == resolve_waits_.end()) return;
        resolve_waits_.erase(it);
        wait->done(Error::New("bluetooth: connect failed: the services were not resolved within " +
                              std::to_string(limit.count() / 1000) + " s"));
    });
}

void BluezCore::CheckResolveWaits(const std::string& path) {
    for (auto it = resolve_waits_.begin(); it != resolve_waits_.end();) {
        std::shared_ptr<ResolveWait> wait = *it;
        if (wait->path != path) {
            ++it;
            continue;
        }
        const Properties* device = PropertiesOf(path, kDevice1);
        Error outcome;
        if (device == nullptr) {
            outcome = Error::New("bluetooth: connect failed: the device is gone");
        } else if (BoolOf(*device, "ServicesResolved")) {
            outcome = Error();
        } else if (!BoolOf(*device, "Connected")) {
            outcome =
                Error::New("bluetooth: connect failed: the device disconnected before its services were resolved");
        } else {
            ++it;
            continue;
        }
        it = resolve_waits_.erase(it);
        wait->done(outcome);
    }
}

// ---- notifications ----

void BluezCore::Subscribe(const std::string& path, const std::weak_ptr<CharacteristicState>& state) {
    std::lock_guard lock(subscribers_mu_);
    subscribers_.emplace(path, state);
}

void BluezCore::Unsubscribe(const std::string& path, const CharacteristicState* state) {
    std::lock_guard lock(subscribers_mu_);
    auto [first, last] = subscribers_.equal_range(path);
    for (auto it = first; it != last;) {
        std::shared_ptr<CharacteristicState> s = it->second.lock();
        it = (!s || s.get() == state) ? subscribers_.erase(it) : std::next(it);
    }
}

void BluezCore::DeliverValue(const std::string& path, std::vector<uint8_t> value) {
    std::vector<std::weak_ptr<CharacteristicState>> targets;
    {
        std::lock_guard lock(subscribers_mu_);
        auto [first, last] = subscribers_.equal_range(path);
        for (auto it = first; it != last; ++it) targets.push_back(it->second);
    }
    if (targets.empty()) return;
    notifications_->Post([targets = std::move(targets), value = std::move(value)] {
        for (const auto& weak : targets) {
            std::shared_ptr<CharacteristicState> state = weak.lock();
            if (!state) continue;
            std::shared_ptr<ble::GattCharacteristic> self = state->self.lock();
            if (!self) continue;
            std::vector<ble::GattCharacteristic::ValueChangedHandler> handlers;
            {
                std::lock_guard lock(state->mu);
                for (auto& [token, h] : state->handlers) handlers.push_back(h);
            }
            ValueArgs args(value);
            for (auto& h : handlers) h(*self, args);
        }
    });
}

}  // namespace tarvel::platform::bluez
