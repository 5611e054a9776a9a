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
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// Time limits of the D-Bus calls: a quick question, a GATT request, a
// connection (BlueZ's own LE connection attempt ends within it), and how
// long a connected device may take to resolve its services. Together they
// stay below the access layer's limit for one operation.
inline constexpr std::chrono::milliseconds kQuickCall{5000};
inline constexpr std::chrono::milliseconds kGattCall{10000};
inline constexpr std::chrono::milliseconds kConnectCall{30000};
inline constexpr std::chrono::milliseconds kResolveLimit{20000};

// A watcher's handlers and its discovery phase, shared with the core.
struct WatcherState {
    enum class Phase { Idle, Starting, Started, Stopping };

    std::mutex mu;  // guards the handler maps
    std::map<ble::EventToken, ble::AdvertisementWatcher::ReceivedHandler> received;
    std::map<ble::EventToken, ble::AdvertisementWatcher::StoppedHandler> stopped;
    std::weak_ptr<ble::AdvertisementWatcher> self;

    // Dispatch thread only.
    Phase phase = Phase::Idle;
    bool stop_asked = false;  // Stop() came while starting
    std::string adapter;      // the adapter discovering for it
};

// A characteristic's value-changed handlers, shared with the core.
struct CharacteristicState {
    std::mutex mu;
    std::map<ble::EventToken, ble::GattCharacteristic::ValueChangedHandler> handlers;
    std::weak_ptr<ble::GattCharacteristic> self;
};

// One advertisement as a watcher reports it.
struct Sighting {
    uint64_t address = 0;
    int16_t rssi = 0;
    std::string name;
    std::vector<std::string> service_uuids;
    std::vector<ble::ManufacturerDataSection> manufacturer_data;
};

class BluezCore {
public:
    using Loader = std::function<Result<const SdBusApi*>()>;

    // `load` gives the sd-bus entry points (ProcessSdBus in the product).
    explicit BluezCore(Loader load);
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
    Result<T> OnBus(std::function<Result<T>()> fn, std::chrono::milliseconds limit = kGattCall) {
        return OnBusAsync<T>([fn = std::move(fn)](std::function<void(Result<T>)> done) { done(fn()); }, limit);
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

    // Calls `done` once `path`'s services are resolved (at once if they
    // are), with an error when the device disconnects, goes or `limit` passes.
    void WhenResolved(const std::string& path, std::chrono::milliseconds limit, std::function<void(Error)> done);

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
    void ReportTo(const std::shared_ptr<WatcherState>& watcher, const Sighting& sighting);
    void EndDiscovery(const std::shared_ptr<WatcherState>& watcher, ble::BluetoothError code);
    // Ends the discovery of every started watcher on `adapter` (BlueZ ended it).
    void EndDiscoveries(const std::string& adapter, ble::BluetoothError code);
    void CheckResolveWaits(const std::string& path);
    void DeliverValue(const std::string& path, std::vector<uint8_t> value);

    Loader load_;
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
    };
    BusConnection* dispatch_bus_ = nullptr;
    bool bluez_running_ = false;
    std::string sync_failure_;
    std::string listen_failure_;  // a subscription to BlueZ's signals that failed
    std::map<std::string, Interfaces> objects_;
    std::vector<std::shared_ptr<WatcherState>> watchers_;
    std::list<std::shared_ptr<ResolveWait>> resolve_waits_;
};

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
std::shared_ptr<BluezCore> MakeCore(BluezCore::Loader load);

}  // namespace tarvel::platform::bluez
