// The entry points: the watcher, the device lookup and the GATT session lookup.
#include <atomic>

#include "platform/win32/winrt/abi_generics.h"
#include "platform/win32/winrt/delegate.h"
#include "platform/win32/winrt/errors.h"
#include "platform/win32/winrt/objects.h"
#include "platform/win32/winrt/operation.h"
#include "platform/win32/winrt/winrt_platform.h"

namespace tarvel::platform::winrt {

namespace {

// Running sum of the changes passed to CountDelegate. Atomic, so that additions made on several
// threads at once are not lost.
std::atomic<int> g_live_delegates{0};

// The type argument fixes both the identifier asked for, through kIidOf<I>, and the pointer type
// returned, so the two cannot disagree. A success code that comes with a null pointer is reported
// as E_POINTER; callers can therefore dereference a successful result without another test.
template <typename I>
Result<ComPtr<I>> Factory(std::string_view class_name) {
    ComPtr<I> factory;
    const HRESULT hr = GetActivationFactory(class_name, abi::kIidOf<I>, factory.PutVoid());
    if (FAILED(hr)) return ActivationFailed(class_name, hr);
    if (!factory) return ActivationFailed(class_name, E_POINTER);
    return factory;
}

// Holds no Windows Runtime object between calls: factories are fetched anew each time and released
// on return. What lasts is the callback queue, which the watchers, devices and operations made
// here share.
class WinRtPlatform final : public ble::Platform {
public:
    Error Initialize() override {
        // Built for its outcome alone: it loads the runtime, keeps the process's MTA and tries to
        // enter the apartment. The thread leaves again on return, while the process's MTA stays.
        ApartmentScope scope;
        return scope.error();
    }

    Result<std::shared_ptr<ble::AdvertisementWatcher>> NewAdvertisementWatcher() override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        Result<ComPtr<abi::IActivationFactoryAbi>> factory =
            Factory<abi::IActivationFactoryAbi>(abi::kAdvertisementWatcherClass);
        if (!factory) return factory.error();
        // ActivateInstance hands back a plain IInspectable, so the watcher's own interface has to
        // be queried from it below.
        ComPtr<abi::IInspectableAbi> instance;
        HRESULT hr = (*factory)->lpVtbl->ActivateInstance(factory->Get(), instance.Put());
        if (FAILED(hr) || !instance) {
            return ActivationFailed(abi::kAdvertisementWatcherClass, FAILED(hr) ? hr : E_POINTER);
        }
        ComPtr<abi::IBluetoothLEAdvertisementWatcher> watcher;
        hr = instance.As(watcher);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher as IBluetoothLEAdvertisementWatcher", hr);
        return WrapWatcher(std::move(watcher), queue_);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::BluetoothLEDevice>>> FromBluetoothAddressAsync(
        uint64_t address) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        Result<ComPtr<abi::IBluetoothLEDeviceStatics>> statics =
            Factory<abi::IBluetoothLEDeviceStatics>(abi::kBluetoothLEDeviceClass);
        if (!statics) return statics.error();
        ComPtr<abi::IAsyncOperation<abi::IBluetoothLEDevice*>> op;
        // hr needs no test here: Started turns a failure, or a success without an operation, into
        // an error.
        const HRESULT hr = (*statics)->lpVtbl->FromBluetoothAddressAsync(statics->Get(), address, op.Put());
        // A local copy for the lambda to capture. Capturing this instead would leave the
        // conversion with a dangling pointer if the platform went before the operation.
        QueuePtr queue = queue_;
        return Started<std::shared_ptr<ble::BluetoothLEDevice>>(
            hr, std::move(op), "BluetoothLEDevice.FromBluetoothAddressAsync",
            [queue](abi::IBluetoothLEDevice* device) -> Result<std::shared_ptr<ble::BluetoothLEDevice>> {
                // No device: the system knows none with that address.
                if (device == nullptr) return std::shared_ptr<ble::BluetoothLEDevice>();
                // Attach takes over the reference that came with the result; adding another one
                // here would leak the device.
                return WrapDevice(ComPtr<abi::IBluetoothLEDevice>::Attach(device), queue);
            },
            queue_);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> GattSessionFromDeviceIdAsync(
        const std::string& device_id) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        // FromDeviceIdAsync takes an id object and not a text, so the text is first parsed through
        // a second runtime class.
        Result<ComPtr<abi::IBluetoothDeviceIdStatics>> id_statics =
            Factory<abi::IBluetoothDeviceIdStatics>(abi::kBluetoothDeviceIdClass);
        if (!id_statics) return id_statics.error();
        // ToHstring uses the runtime's functions without a null test; the scope check above has
        // already returned if they could not be loaded.
        Result<Hstring> text = ToHstring(device_id);
        if (!text) return text.error();
        ComPtr<abi::IBluetoothDeviceId> id;
        HRESULT hr = (*id_statics)->lpVtbl->FromId(id_statics->Get(), text->Get(), id.Put());
        if (FAILED(hr) || !id) return CallFailed("BluetoothDeviceId.FromId", FAILED(hr) ? hr : E_POINTER);

        Result<ComPtr<abi::IGattSessionStatics>> statics = Factory<abi::IGattSessionStatics>(abi::kGattSessionClass);
        if (!statics) return statics.error();
        ComPtr<abi::IAsyncOperation<abi::IGattSession*>> op;
        hr = (*statics)->lpVtbl->FromDeviceIdAsync(statics->Get(), id.Get(), op.Put());
        return Started<std::shared_ptr<ble::GattSession>>(
            hr, std::move(op), "GattSession.FromDeviceIdAsync",
            [](abi::IGattSession* session) -> Result<std::shared_ptr<ble::GattSession>> {
                // Unlike the device lookup, where null is a valid answer, a missing session is an
                // error, so callers do not have to tell an empty result from a session.
                if (session == nullptr) return Error::New("bluetooth: the device has no GATT session");
                return WrapSession(ComPtr<abi::IGattSession>::Attach(session));
            },
            queue_);
    }

private:
    // Shared ownership keeps the queue alive for operations and wrappers that outlast the
    // platform.
    QueuePtr queue_ = std::make_shared<CallbackQueue>();
};

}  // namespace

namespace detail {
// Outside the unnamed namespace so that other source files can call it, while the counter itself
// stays private to this one.
void CountDelegate(int change) { g_live_delegates += change; }
}  // namespace detail

// A snapshot: other threads may change the count before the caller looks at it.
int LiveDelegates() { return g_live_delegates.load(); }

std::shared_ptr<ble::Platform> NewWinRtPlatform() { return std::make_shared<WinRtPlatform>(); }

}  // namespace tarvel::platform::winrt

namespace tarvel::platform::ble {

// Binds the platform-neutral entry point to this backend. Each call makes a separate platform with
// its own callback queue.
std::shared_ptr<Platform> NewPlatform() { return winrt::NewWinRtPlatform(); }

}  // namespace tarvel::platform::ble
