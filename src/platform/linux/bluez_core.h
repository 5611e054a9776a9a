// Inside the BlueZ backend: the connection to the system bus, what BlueZ
// (org.bluez) has told us about its objects, and the waits and subscriptions
// that signals end.
//
// Threads: the objects' tree, the watchers' phases and the waits live on the
// dispatch thread of the connection and are touched there only. Handlers of
// the platform's callers run on the three event lanes. No task of the
// dispatch thread holds a platform object, so none of them can be the last
// reference to the core.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/ble.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/bus_value.h"
#include "platform/linux/event_lane.h"

namespace tarvel::platform::bluez {

inline constexpr char kBluez[] = "org.bluez";
inline constexpr char kAdapter1[] = "org.bluez.Adapter1";
inline constexpr char kDevice1[] = "org.bluez.Device1";
inline constexpr char kGattService1[] = "org.bluez.GattService1";
inline constexpr char kGattCharacteristic1[] = "org.bluez.GattCharacteristic1";

// Time limits of the backend: of a quick question, of a GATT request, of a
// connection (BlueZ's own LE connection attempt ends within it), how long a
// connected device may take to resolve its services, and how long a device
// BlueZ has no object for is looked for by discovery before the lookup says
// there is none. Together they stay below the access layer's limit for one
// operation. The product uses these; tests shorten them.
struct BluezTimings {
    std::chrono::milliseconds quick_call{5000};
    std::chrono::milliseconds gatt_call{10000};
    std::chrono::milliseconds connect_call{30000};
    std::chrono::milliseconds resolve_limit{20000};
    std::chrono::milliseconds lookup{3000};
};

// One advertisement as a watcher reports it: what BlueZ's device object
// holds then, each field read with its documented type.
struct Sighting {
    uint64_t address = 0;
    Result<int16_t> rssi = int16_t{0};
    Result<std::string> name = std::string();
    Result<std::vector<std::string>> service_uuids = std::vector<std::string>();
    Result<std::vector<ble::ManufacturerDataSection>> manufacturer_data = std::vector<ble::ManufacturerDataSection>();
};

// Sightings not yet handed to a watcher's handlers: the latest per device (a
// newer one replaces it where it waits), devices in the order they came, at
// most kMaxDevices of them. However fast BlueZ signals, what waits is
// bounded and a stop is heard at once.
class SightingQueue {
public:
    static constexpr size_t kMaxDevices = 256;

    // False when the sighting was not kept (not reporting, or full).
    bool Put(std::shared_ptr<const Sighting> sighting);
    // The next one, or null when none waits (or reporting ended).
    std::shared_ptr<const Sighting> Take();
    // Whether a delivery is under way; the caller that sets it posts one.
    bool StartDelivery();
    void EndDelivery();
    // From a start to the end of a discovery; what waits goes at the end.
    void SetReporting(bool reporting);

private:
    std::mutex mu_;
    bool reporting_ = false;
    bool delivering_ = false;
    std::map<uint64_t, std::shared_ptr<const Sighting>> latest_;
    std::deque<uint64_t> order_;
};

// A watcher's handlers and its discovery phase, shared with the core.
struct WatcherState {
    enum class Phase { Idle, Starting, Started, Stopping };

    std::mutex mu;  // guards the handler maps
    std::map<ble::EventToken, ble::AdvertisementWatcher::ReceivedHandler> received;
    std::map<ble::EventToken, ble::AdvertisementWatcher::StoppedHandler> stopped;
    // Null for the discovery of a device lookup, which reports to nobody.
    std::weak_ptr<ble::AdvertisementWatcher> self;
    SightingQueue sightings;

    // Dispatch thread only.
    Phase phase = Phase::Idle;
    bool stop_asked = false;  // Stop() came while starting
    std::string adapter;      // the adapter discovering for it
    uint64_t starts = 0;      // counts its starts: a start it waited for may have been ended since
    // Its StartDiscovery is out to BlueZ, which takes one per client: the
    // watchers on the adapter that start meanwhile wait for its answer
    // (`after_start`) and then share its discovery, or ask themselves.
    bool asking = false;
    std::vector<std::function<void()>> after_start;
};

// A characteristic's value-changed handlers, shared with the core.
struct CharacteristicState {
    std::mutex mu;
    std::map<ble::EventToken, ble::GattCharacteristic::ValueChangedHandler> handlers;
    std::weak_ptr<ble::GattCharacteristic> self;
};

class BluezCore {
public:
    using Loader = std::function<Result<const SdBusApi*>()>;

    // `load` gives the sd-bus entry points (ProcessSdBus in the product).
    BluezCore(Loader load, BluezTimings timings);
    ~BluezCore();

    BluezCore(const BluezCore&) = delete;
    BluezCore& operator=(const BluezCore&) = delete;

    // ---- any thread ----

    // Runs `start` on the dispatch thread (connecting first if need be) and
    // waits until it, or a reply it waits for, calls `done`; at most `limit`.
    template <typename T>
    Result<T> OnBusAsync(std::function<void(std::function<void(Result<T>)> done)> start,
                         std::chrono::milliseconds limit);
    // The same for work that answers at once.
    template <typename T>
    Result<T> OnBus(std::function<Result<T>()> fn) {
        return OnBusAsync<T>([fn = std::move(fn)](std::function<void(Result<T>)> done) { done(fn()); },
                             timings_.gatt_call);
    }
    // Runs `task` on the dispatch thread, connecting first if need be.
    Error Post(std::function<void()> task);
    // Runs `task` on the dispatch thread of the connection there is, if any
    // (a release that must not connect for its own sake).
    void PostIfConnected(std::function<void()> task);
    // The adapter the backend uses: connected, BlueZ running, the first
    // powered adapter; else "Bluetooth LE is not available: ...".
    Result<std::string> Ready();

    const std::shared_ptr<EventLane>& Completions() const { return completions_; }
    const BluezTimings& Timings() const { return timings_; }
    int64_t NextToken() { return next_token_++; }

    // Values of `path`'s GattCharacteristic1 reach `state` from now on.
    void Subscribe(const std::string& path, const std::weak_ptr<CharacteristicState>& state);
    void Unsubscribe(const std::string& path, const CharacteristicState* state);

    // ---- dispatch thread ----

    BusConnection& Bus() { return *dispatch_bus_; }
    Result<std::string> PoweredAdapter() const;
    // The properties of `interface` on `path`, or null.
    const Properties* PropertiesOf(const std::string& path, const char* interface) const;
    // The objects right below `parent` that have `interface`, in path order
    // (which is handle order for BlueZ's GATT objects).
    std::vector<std::string> Children(const std::string& parent, const char* interface) const;

    // Discovery for a watcher: on `adapter`; `done` gets the outcome.
    void StartDiscovery(const std::shared_ptr<WatcherState>& watcher, const std::string& adapter,
                        std::function<void(Error)> done);
    void StopDiscovery(const std::shared_ptr<WatcherState>& watcher);

    // After BlueZ answered Connect: reads the device's properties anew (its
    // reply may come before or after its Connected signal) and calls `done`
    // once the services are resolved, with an error when the device is not
    // connected, disconnects, goes or the resolve limit passes.
    void WhenResolved(const std::string& path, std::function<void(Error)> done);
    // BlueZ answered Disconnect, which it does once the link is down: the
    // signals saying so may still be on their way.
    void MarkDisconnected(const std::string& path);
    // Calls `done` with true once BlueZ has a device object at `path` (at
    // once if it has), with false when a discovery of the lookup time has not
    // brought it.
    void LookUp(const std::string& path, std::function<void(bool)> done);

private:
    Result<BusConnection*> Connection();
    // Reads BlueZ's objects anew (GetManagedObjects) and waits for them.
    Error SyncOn(BusConnection& bus);
    void Sync(std::function<void()> done);
    void Listen(BusConnection& bus);

    void OnInterfacesAdded(sd_bus_message* m);
    void OnInterfacesRemoved(sd_bus_message* m);
    void OnPropertiesChanged(sd_bus_message* m);
    void OnNameOwnerChanged(sd_bus_message* m);
    void OnLost();
    void Forget(const std::string& why);

    void Report(const std::string& device_path);
    void ReportChanged();
    void ReportNow(const std::string& device_path);
    // StartDiscovery's share of an adapter's discovery, or its request to BlueZ; `start` is the watcher's start.
    void BeginDiscovery(const std::shared_ptr<WatcherState>& watcher, const std::string& adapter, uint64_t start,
                        std::function<void(Error)> done);
    void EndDiscovery(const std::shared_ptr<WatcherState>& watcher, ble::BluetoothError code, Error cause = {});
    // Ends the discovery of every started watcher on `adapter` (BlueZ ended it).
    void EndDiscoveries(const std::string& adapter, ble::BluetoothError code);
    void CheckResolveWaits(const std::string& path);
    void CheckLookups(const std::string& path);
    void DeliverValue(const std::string& path, std::vector<uint8_t> value);

    Loader load_;
    const BluezTimings timings_;
    std::shared_ptr<EventLane> completions_;
    std::shared_ptr<EventLane> advertisements_;
    std::shared_ptr<EventLane> notifications_;
    std::atomic<int64_t> next_token_{1};

    std::mutex open_mu_;
    std::unique_ptr<BusConnection> bus_;

    std::mutex subscribers_mu_;
    std::multimap<std::string, std::weak_ptr<CharacteristicState>> subscribers_;

    // ---- dispatch thread ----
    struct ResolveWait {
        std::string path;
        std::function<void(Error)> done;
        bool refreshed = false;  // the properties were read after the Connect reply
    };
    struct Lookup {
        std::string path;
        std::shared_ptr<WatcherState> discovery;
        std::function<void(bool)> done;
    };
    void FinishLookup(const std::shared_ptr<Lookup>& lookup, bool found);

    BusConnection* dispatch_bus_ = nullptr;
    bool bluez_running_ = false;
    std::string sync_failure_;  // why BlueZ's objects could not be read
    // A GetManagedObjects without an answer is not asked again before then
    // (unless a new bluetoothd starts), so that one opening waits once.
    std::chrono::steady_clock::time_point unanswered_until_;
    std::string listen_failure_;  // a subscription to BlueZ's signals that failed
    std::map<std::string, Interfaces> objects_;
    std::vector<std::shared_ptr<WatcherState>> watchers_;
    std::set<std::string> unreported_;  // devices whose changes are reported after this burst of signals
    std::list<std::shared_ptr<ResolveWait>> resolve_waits_;
    std::list<std::shared_ptr<Lookup>> lookups_;
};

// BluetoothError values of a watcher's Stopped event.
inline constexpr ble::BluetoothError kStoppedAsked = 0;
inline constexpr ble::BluetoothError kRadioNotAvailable = 1;
inline constexpr ble::BluetoothError kOtherError = 4;

// The object a path is below: /org/bluez/hci0 of /org/bluez/hci0/dev_...
std::string ParentOf(const std::string& path);
// The integer form of a "01:23:45:67:89:AB" address; false when it is none.
bool ParseAddress(const std::string& text, uint64_t& out);
// "dev_01_23_45_67_89_AB" below the adapter.
std::string DevicePath(const std::string& adapter, uint64_t address);
// A UUID text 0000abf0-0000-1000-8000-00805f9b34fb as a GUID; false when it is none.
bool ParseGuid(const std::string& text, ble::Guid& out);

template <typename T>
Result<T> BluezCore::OnBusAsync(std::function<void(std::function<void(Result<T>)> done)> start,
                                std::chrono::milliseconds limit) {
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<Result<T>> result;
    };
    auto slot = std::make_shared<Slot>();
    if (Error err = Post([slot, start = std::move(start)] {
            start([slot](Result<T> r) {
                std::lock_guard lock(slot->mu);
                if (slot->result) return;
                slot->result = std::move(r);
                slot->cv.notify_all();
            });
        })) {
        return err;
    }
    std::unique_lock lock(slot->mu);
    if (!slot->cv.wait_for(lock, limit, [&slot] { return slot->result.has_value(); })) {
        return NotAvailable("the system bus connection does not respond");
    }
    return std::move(*slot->result);
}

// A core whose last reference may go on any thread: on one of its own it is
// torn down on a thread of its own, which joins them.
std::shared_ptr<BluezCore> MakeCore(BluezCore::Loader load, BluezTimings timings = {});

}  // namespace tarvel::platform::bluez
