#include "platform/linux/bluez_core.h"

#include <algorithm>
#include <cstdio>

#include "base/hex.h"
#include "log/logger.h"
#include "platform/linux/bluez_properties.h"

namespace tarvel::platform::bluez {

namespace {

constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// How long OnPropertiesChanged waits after Discovering turns false before it picks the reason for
// the stop.
constexpr std::chrono::milliseconds kStopSettle{100};

// Holds only a reference to the value, so it must not outlive the DeliverValue task that owns the
// bytes. CharacteristicValue hands out a copy, which a handler may keep.
class ValueArgs final : public ble::ValueChangedEventArgs {
public:
    explicit ValueArgs(const std::vector<uint8_t>& value) : value_(value) {}
    Result<std::vector<uint8_t>> CharacteristicValue() override { return value_; }

private:
    const std::vector<uint8_t>& value_;
};

}  // namespace

// The last path element's parent: /org/bluez/hci0 of /org/bluez/hci0/dev_...
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path directly below the root gives an empty string rather than "/", the same as a path
    // without a slash.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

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

// The inverse of ParseAddress, in the form BlueZ uses for device objects, with upper-case digits.
// Address 0x0102 on /org/bluez/hci0 gives /org/bluez/hci0/dev_00_00_00_00_01_02. The name takes 22
// characters and a terminator, so it fits the buffer; bits above the lowest 48 are ignored.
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

BluezCore::BluezCore(Loader load, BluezTimings timings)
    : load_(std::move(load)),
      timings_(timings),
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

// Returns the live connection, or opens one. The lock is held through opening and the first sync,
// so callers that arrive meanwhile wait and then share the result. A failed load or open leaves
// bus_ empty, and the next call tries again. The pointer is owned by bus_. It must not be called
// on the dispatch thread, since SyncOn waits for a task there.
Result<BusConnection*> BluezCore::Connection() {
    std::unique_lock lock(open_mu_);
    // A loop, because the lock is free while the old connection is torn down: another thread may
    // have opened a new one by then, and that one may be lost as well.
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
            // Set on the dispatch thread itself, ahead of the signal rules and the first sync,
            // whose callbacks go through the bus. OnLost clears it again.
            dispatch_bus_ = bus;
            Listen(*bus);
        })) {
        return NotAvailable("the system bus connection was lost");
    }
    // On failure bus_ stays set. A later call gets the same connection, and Ready syncs again if
    // BlueZ still counts as not running.
    if (Error err = SyncOn(*bus)) return err;
    return bus;
}

std::shared_ptr<BluezCore> MakeCore(BluezCore::Loader load, BluezTimings timings) {
    return std::shared_ptr<BluezCore>(new BluezCore(std::move(load), timings), [](BluezCore* core) {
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
        // Giving up drops the task without a word, as does a missing connection. Only work that
        // may be lost belongs here; Post reports a failure instead.
        if (!lock.try_lock()) return;
    } else {
        lock.lock();
    }
    if (bus_ && !bus_->Lost()) bus_->Post(std::move(task));
}

// Opens the connection if need be. An error means the task was not queued; success says nothing
// about what the task did.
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
    if (!done->cv.wait_for(lock, timings_.quick_call + std::chrono::seconds(1), [&done] { return done->done; })) {
        return NotAvailable("the system bus does not answer");
    }
    return {};
}

void BluezCore::Sync(std::function<void()> done) {
    Bus().Call(
        kBluez, "/", kObjectManager, "GetManagedObjects", nullptr, timings_.quick_call,
        [this, done](sd_bus_message* reply, const BusError* error) {
            objects_.clear();
            bluez_running_ = false;
            if (error) {
                const bool absent = error->name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                                    error->name == "org.freedesktop.DBus.Error.NameHasNoOwner";
                if (absent) {
                    sync_failure_.clear();
                } else if (error->IsTimeout()) {
                    sync_failure_ = "BlueZ (org.bluez) does not answer: GetManagedObjects got no answer within " +
                                    std::to_string(timings_.quick_call.count() / 1000) + " s (" + error->name + ")";
                    unanswered_until_ = std::chrono::steady_clock::now() + 2 * timings_.quick_call;
                } else {
                    sync_failure_ = "BlueZ (org.bluez) does not answer: " + error->Text();
                }
                return done();
            }
            Result<BusValue> tree = ReadValue(Bus().Api(), reply);
            const char* const kTree = "a{oa{sa{sv}}}";
            if (!tree || SignatureOf(*tree) != kTree) {
                sync_failure_ = "BlueZ (org.bluez) answered GetManagedObjects with " +
                                (tree ? SignatureOf(*tree) : tree.error().Message()) + ", not " + kTree;
                return done();
            }
            for (BusValue& entry : tree->items) {
                if (entry.type != 'e' || entry.items.size() != 2) continue;
                objects_[entry.items[0].text] = ToInterfaces(std::move(entry.items[1]));
            }
            bluez_running_ = true;
            sync_failure_.clear();
            done();
        });
}

void BluezCore::Listen(BusConnection& bus) {
    // Naming the sender limits the first three rules to BlueZ's own signals. The last rule listens
    // to the bus daemon, which tells when the owner of BlueZ's name changes.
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
        // The first failure is kept and the remaining rules are still tried. PoweredAdapter
        // returns that message until OnLost clears it.
        if (Error err = bus.AddMatch(rule, handler); err && listen_failure_.empty()) listen_failure_ = err.Message();
    }
}

Result<std::string> BluezCore::Ready() {
    Result<BusConnection*> bus = Connection();
    if (!bus) return bus.error();
    Result<bool> running = OnBus<bool>([this]() -> Result<bool> { return bluez_running_; });
    if (!running) return running.error();
    // BlueZ may have started since we last looked (unless it did not answer just now).
    if (!*running) {
        Result<bool> retry = OnBus<bool>(
            [this]() -> Result<bool> { return std::chrono::steady_clock::now() >= unanswered_until_; });
        if (!retry) return retry.error();
        if (*retry) {
            if (Error err = SyncOn(**bus)) return err;
        }
    }
    return OnBus<std::string>([this] { return PoweredAdapter(); });
}

Result<std::string> BluezCore::PoweredAdapter() const {
    if (!listen_failure_.empty()) return Error::New(listen_failure_);
    if (!bluez_running_) {
        return NotAvailable(sync_failure_.empty() ? "BlueZ (org.bluez) is not running on the system bus"
                                                  : sync_failure_);
    }
    std::string off;
    for (const auto& [path, interfaces] : objects_) {
        auto it = interfaces.find(kAdapter1);
        if (it == interfaces.end()) continue;
        Result<bool> powered = PropertyReader(it->second, path).Bool("Powered");
        if (!powered) return NotAvailable(powered.error().Message());
        if (*powered) return path;
        if (off.empty()) off = path;
    }
    if (!off.empty()) return NotAvailable("the Bluetooth adapter is powered off (" + off + ")");
    return NotAvailable("no Bluetooth adapter");
}

// The result points into objects_ and is good only until the interface or its object is erased, so
// use it within the same task and don't store it. Null means that the object or the interface is
// unknown.
const Properties* BluezCore::PropertiesOf(const std::string& path, const char* interface) const {
    auto object = objects_.find(path);
    if (object == objects_.end()) return nullptr;
    auto it = object->second.find(interface);
    return it == object->second.end() ? nullptr : &it->second;
}

// Finds direct children only, by walking the sorted map from the prefix on. For /org/bluez/hci0 it
// takes /org/bluez/hci0/dev_X and skips /org/bluez/hci0/dev_X/service0001. The trailing slash of
// the prefix keeps out /org/bluez/hci01.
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
    Interfaces added = ToInterfaces(std::move((*args)[1]));
    Interfaces& object = objects_[path];
    for (auto& [name, props] : added) object[name] = std::move(props);
    if (added.count(kDevice1)) {
        Report(path);
        CheckLookups(path);
    }
}

void BluezCore::OnInterfacesRemoved(sd_bus_message* m) {
    Result<std::vector<BusValue>> args = ReadAll(Bus().Api(), m);
    if (!args || args->size() < 2 || !(*args)[0].IsText()) return;
    const std::string& path = (*args)[0].text;
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    for (const std::string& name : (*args)[1].Texts()) object->second.erase(name);
    // An object without interfaces is dropped, so lookups treat it like one that was never there.
    if (object->second.empty()) objects_.erase(object);
    // Must follow the erase: a wait on this path fails as "gone" only once Device1 is missing from
    // the tree.
    CheckResolveWaits(path);
    // An adapter that goes takes its discovery with it.
    if (!PropertiesOf(path, kAdapter1)) {
        // Walks a copy, because EndDiscovery removes the watcher from watchers_.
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
    Properties changed = ToProperties(std::move((*args)[1]));

    if (interface == kGattCharacteristic1 && Find(changed, "Value")) {
        Result<std::vector<uint8_t>> value = PropertyReader(changed, path).Bytes("Value");
        if (value) {
            DeliverValue(path, std::move(value).value());
        } else {
            log::Debug("bluetooth: a notified value was dropped", {{"err", value.error()}});
        }
    }
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    auto props = object->second.find(interface);
    if (props == object->second.end()) return;
    // The values move into the cache; `changed` keeps their names.
    for (auto& [name, value] : changed) props->second[name] = std::move(value);
    if (args->size() >= 3) {
        for (const std::string& name : (*args)[2].Texts()) props->second.erase(name);
    }

    if (interface == kAdapter1) {
        // A flag of another type counts as off: nothing it says can be trusted.
        const PropertyReader now(props->second, path);
        Result<bool> discovering = now.Bool("Discovering");
        Result<bool> powered = now.Bool("Powered");
        if (changed.count("Powered") && !(powered && *powered)) {
            EndDiscoveries(path, kRadioNotAvailable);
        } else if (changed.count("Discovering") && !(discovering && *discovering)) {
            // Switching the adapter off may say so right after: wait for
            // that a moment, so that the stop carries the right reason.
            Bus().After(kStopSettle, [this, path] {
                const Properties* adapter = PropertiesOf(path, kAdapter1);
                if (adapter == nullptr) return EndDiscoveries(path, kRadioNotAvailable);
                const PropertyReader after(*adapter, path);
                Result<bool> still = after.Bool("Discovering");
                if (still && *still) return;
                Result<bool> on = after.Bool("Powered");
                EndDiscoveries(path, on && *on ? kOtherError : kRadioNotAvailable);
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
    unanswered_until_ = {};
    if (!(*args)[2].text.empty()) Sync([] {});  // a new bluetoothd: read its objects
}

// Puts back the state that the first task on a connection set up, so that Connection can start
// over with a new one.
void BluezCore::OnLost() {
    Forget("the system bus connection was lost");
    dispatch_bus_ = nullptr;
    listen_failure_.clear();  // the next connection subscribes afresh
}

void BluezCore::Forget(const std::string& why) {
    bluez_running_ = false;
    objects_.clear();
    unreported_.clear();
    for (const auto& watcher : std::vector<std::shared_ptr<WatcherState>>(watchers_)) {
        if (watcher->phase != WatcherState::Phase::Idle) EndDiscovery(watcher, kRadioNotAvailable);
    }
    std::list<std::shared_ptr<ResolveWait>> waits;
    waits.swap(resolve_waits_);
    for (const auto& wait : waits) wait->done(NotAvailable(why));
    for (const auto& lookup : std::vector<std::shared_ptr<Lookup>>(lookups_.begin(), lookups_.end())) {
        FinishLookup(lookup, false);
    }
}

// ---- connections ----

void BluezCore::WhenResolved(const std::string& path, std::function<void(Error)> done) {
    auto wait = std::make_shared<ResolveWait>(ResolveWait{path, std::move(done)});
    resolve_waits_.push_back(wait);
    const std::chrono::milliseconds limit = timings_.resolve_limit;
    Bus().After(limit, [this, wait, limit] {
        auto it = std::find(resolve_waits_.begin(), resolve_waits_.end(), wait);
        if (it == resolve_waits_.end()) return;
        resolve_waits_.erase(it);
        wait->done(Error::New("bluetooth: connect failed: the services were not resolved within " +
                              std::to_string(limit.count() / 1000) + " s"));
    });
    // BlueZ answers Connect at once and signals Connected later: what it
    // says now decides, and signals after the answer bring the rest.
    auto append = [](const SdBusApi& api, sd_bus_message* m) { return api.sd_bus_message_append_basic(m, 's', kDevice1); };
    Bus().Call(kBluez, path, kProperties, "GetAll", append, timings_.quick_call,
               [this, wait](sd_bus_message* reply, const BusError* error) {
                   if (!error) {
                       Result<BusValue> props = ReadValue(Bus().Api(), reply);
                       auto object = objects_.find(wait->path);
                       if (props && object != objects_.end() && object->second.count(kDevice1)) {
                           for (auto& [name, value] : ToProperties(std::move(*props))) {
                               object->second[kDevice1][name] = std::move(value);
                           }
                       }
                   }
                   // Unanswered, the signals alone decide.
                   wait->refreshed = true;
                   CheckResolveWaits(wait->path);
               });
}

void BluezCore::MarkDisconnected(const std::string& path) {
    auto object = objects_.find(path);
    if (object == objects_.end()) return;
    auto device = object->second.find(kDevice1);
    if (device == object->second.end()) return;
    BusValue no;
    no.type = 'b';
    device->second["Connected"] = no;
    device->second["ServicesResolved"] = no;
}

void BluezCore::CheckResolveWaits(const std::string& path) {
    for (auto it = resolve_waits_.begin(); it != resolve_waits_.end();) {
        std::shared_ptr<ResolveWait> wait = *it;
        const Properties* device = PropertiesOf(path, kDevice1);
        if (wait->path != path || (device != nullptr && !wait->refreshed)) {
            ++it;
            continue;
        }
        Error outcome;
        if (device == nullptr) {
            outcome = Error::New("bluetooth: connect failed: the device is gone");
        } else {
            const PropertyReader reader(*device, path);
            Result<bool> resolved = reader.Bool("ServicesResolved");
            Result<bool> connected = reader.Bool("Connected");
            if (!connected) {
                outcome = Error::WrapPrefix("bluetooth: connect failed: ", connected.error());
            } else if (!resolved) {
                outcome = Error::WrapPrefix("bluetooth: connect failed: ", resolved.error());
            } else if (!*connected) {
                outcome =
                    Error::New("bluetooth: connect failed: the device disconnected before its services were resolved");
            } else if (!*resolved) {
                ++it;
                continue;
            }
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

// The pointer is only compared, never followed, so it may belong to a state that is being
// destroyed. Such a state can no longer be locked and goes as an expired entry, as do other
// expired ones on the path.
void BluezCore::Unsubscribe(const std::string& path, const CharacteristicState* state) {
    std::lock_guard lock(subscribers_mu_);
    auto [first, last] = subscribers_.equal_range(path);
    for (auto it = first; it != last;) {
        std::shared_ptr<CharacteristicState> s = it->second.lock();
        it = (!s || s.get() == state) ? subscribers_.erase(it) : std::next(it);
    }
}

// The targets are copied under the lock and the handlers run later on the lane, so they may
// subscribe or unsubscribe without a deadlock. With no subscriber nothing is queued.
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
            // A state or characteristic released since the value was queued is passed over, and
            // the others still get it.
            std::shared_ptr<CharacteristicState> state = weak.lock();
            if (!state) continue;
            std::shared_ptr<ble::GattCharacteristic> self = state->self.lock();
            if (!self) continue;
            std::vector<ble::GattCharacteristic::ValueChangedHandler> handlers;
            {
                std::lock_guard lock(state->mu);
                for (auto& [token, h] : state->handlers) handlers.push_back(h);
            }
            // Refers to the bytes held by this task, which last until all handlers have returned.
            ValueArgs args(value);
            for (auto& h : handlers) h(*self, args);
        }
    });
}

}  // namespace tarvel::platform::bluez
