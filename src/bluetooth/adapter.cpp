#include "bluetooth/adapter.h"

#include <condition_variable>
#include <optional>
#include <string>

#include "bluetooth/await.h"
#include "bluetooth/errors.h"
#include "bluetooth/worker_pool.h"

namespace tarvel::bluetooth {

namespace ble = platform::ble;

Error AsyncStatusError(ble::AsyncStatus status) {
    return Error::New("async operation failed with status " + std::to_string(static_cast<int32_t>(status)));
}

void LogFailure(const std::string& text, int32_t status, const Error& cause) {
    log::Attrs attrs = {{"status", status}};
    if (cause) attrs.emplace_back("cause", cause);
    log::Debug(text, std::move(attrs));
}

namespace {

// The end of a scan: closed by the watcher's Stopped event, carrying at most one error.
class StopSignal {
public:
    void Deliver(Error err) {
        std::lock_guard lock(mu_);
        // The first error wins, and nothing is recorded after Close, so Deliver has to come before
        // it.
        if (!closed_ && !error_) error_ = std::move(err);
    }
    void Close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    // Waits for as long as the scan runs: a scan ends only through its Stopped event.
    Error Wait() {
        std::unique_lock lock(mu_);
        // The predicate lets Wait return at once if Close ran before it.
        cv_.wait(lock, [this] { return closed_; });
        return error_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool closed_ = false;
    Error error_;
};

// Callbacks submitted and not yet returned.
class InFlight {
public:
    void Raise() {
        std::lock_guard lock(mu_);
        ++count_;
    }
    void Lower() {
        {
            std::lock_guard lock(mu_);
            --count_;
        }
        cv_.notify_all();
    }
    void WaitZero() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t count_ = 0;
};

// What the event handlers share with Scan; they may outlive its stack frame
// inside the platform, so they hold it by reference count.
struct ScanState {
    ScanState(Adapter& a, Adapter::ScanCallback cb) : adapter(a), callback(std::move(cb)), pool(kScanWorkers) {}
    // Held by reference, so the adapter must outlive every callback that uses it.
    Adapter& adapter;
    Adapter::ScanCallback callback;
    WorkerPool pool;
    InFlight in_flight;
    StopSignal stop;
};

}  // namespace

Adapter::Adapter(std::shared_ptr<ble::Platform> platform) : platform_(std::move(platform)) {}

Error Adapter::Enable() { return platform_->Initialize(); }

Error Adapter::Scan(ScanCallback callback) {
    std::shared_ptr<ble::AdvertisementWatcher> watcher;
    {
        std::lock_guard lock(watcher_mu_);
        if (watcher_) return Errors().ScanInProgress;
        Result<std::shared_ptr<ble::AdvertisementWatcher>> made = platform_->NewAdvertisementWatcher();
        if (!made) return made.error();
        watcher_ = watcher = std::move(made).value();
    }
    auto state = std::make_shared<ScanState>(*this, std::move(callback));

    std::optional<ble::EventToken> received_token;
    std::optional<ble::EventToken> stopped_token;
    // Every way out: the handlers leave the events, then the watcher goes.
    auto clean_up = [&] {
        if (stopped_token) IgnoreError(watcher->RemoveStopped(*stopped_token), "clean-up: the watcher goes next");
        if (received_token) IgnoreError(watcher->RemoveReceived(*received_token), "clean-up: the watcher goes next");
        std::lock_guard lock(watcher_mu_);
        watcher_ = nullptr;
    };
    auto fail = [&](Error err) {
        state->pool.Shutdown();
        clean_up();
        return err;
    };

    if (Error err = watcher->SetScanningMode(ble::ScanningMode::Active)) return fail(err);

    Result<ble::EventToken> received =
        watcher->AddReceived([state](ble::AdvertisementWatcher&, ble::ReceivedEventArgs& args) {
            ScanResult result = ToScanResult(args);
            state->in_flight.Raise();
            const bool submitted = state->pool.Submit([state, result = std::move(result)] {
                state->callback(state->adapter, result);
                state->in_flight.Lower();
            });
            if (!submitted) state->in_flight.Lower();  // an event after the scan ended
        });
    if (!received) return fail(received.error());
    received_token = *received;

    Result<ble::EventToken> stopped =
        watcher->AddStopped([state](ble::AdvertisementWatcher&, ble::StoppedEventArgs& args) {
            Result<ble::BluetoothError> code = args.GetError();
            if (!code) {
                state->stop.Deliver(Error::WrapPrefix("failed to get stopping error value: ", code.error()));
            } else if (*code != 0) {
                Error stopped = Error::New("failed to stop scanning (error code " + std::to_string(*code) + ")");
                LogFailure(stopped.Message(), *code, args.ErrorCause());
                state->stop.Deliver(stopped);
            }
            state->stop.Close();
        });
    if (!stopped) return fail(stopped.error());
    stopped_token = *stopped;

    if (Error err = watcher->Start()) return fail(err);

    Error result = state->stop.Wait();
    state->in_flight.WaitZero();
    state->pool.Shutdown();
    clean_up();
    return result;
}

Error Adapter::StopScan() {
    std::shared_ptr<ble::AdvertisementWatcher> watcher;
    {
        std::lock_guard lock(watcher_mu_);
        // The copy keeps the watcher alive if Scan finishes meanwhile, and lets Stop run without
        // the mutex, which Scan's clean-up needs.
        watcher = watcher_;
    }
    if (!watcher) return {};
    return watcher->Stop();
}

Result<Device> Adapter::Connect(const bluetooth::Address& address, const ConnectionParams&) {
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> lookup =
        platform_->FromBluetoothAddressAsync(address.Integer());
    if (!lookup) return lookup.error();
    // The lookup can fail when started, while awaited or when its result is fetched, so each stage
    // is checked separately.
    if (Error err = awaitAsyncOperation(**lookup)) return Error::WrapPrefix("error connecting to device: ", err);
    Result<std::shared_ptr<ble::BluetoothLEDevice>> found = (*lookup)->GetResults();
    if (!found) return found.error();
    // A lookup can succeed and still yield a null device, so this test must precede the first use
    // of the pointer.
    if (!*found) return Errors().DeviceNotFound;
    // From here a failure drops the objects obtained, which releases the connection.
    std::shared_ptr<ble::BluetoothLEDevice> device = std::move(found).value();

    Result<std::string> id = device->BluetoothDeviceId();
    if (!id) return id.error();
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> session_lookup =
        platform_->GattSessionFromDeviceIdAsync(*id);
    if (!session_lookup) return session_lookup.error();
    if (Error err = awaitAsyncOperation(**session_lookup))
        return Error::WrapPrefix("error getting gatt session: ", err);
    Result<std::shared_ptr<ble::GattSession>> session = (*session_lookup)->GetResults();
    if (!session) return session.error();
    if (!*session) return Error::New("error getting gatt session: no session");
    // Requested before the Device is assembled, so a refusal returns an error and no half-prepared
    // Device.
    if (Error err = (*session)->SetMaintainConnection(true)) return err;

    Device connected;
    connected.ctx = std::make_shared<CancelSignal>();
    connected.Address = address;
    connected.device = std::move(device);
    connected.session = std::move(session).value();
    return connected;
}

Adapter& SharedAdapter() {
    // The platform is created on the first call and only once, even with concurrent callers.
    // Enable is not called here and remains up to the user of the adapter.
    static Adapter adapter(ble::NewPlatform());
    return adapter;
}

}  // namespace tarvel::bluetooth
