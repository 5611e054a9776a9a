// The advertisement watcher and what its events carry.
#include "platform/win32/winrt/abi_generics.h"
#include "platform/win32/winrt/delegate.h"
#include "platform/win32/winrt/errors.h"
#include "platform/win32/winrt/objects.h"

namespace tarvel::platform::winrt {

namespace {

// Caches nothing: each getter asks the runtime object again. The reference it holds lets it be
// used after the event that delivered it.
class Advertisement final : public ble::Advertisement {
public:
    explicit Advertisement(ComPtr<abi::IBluetoothLEAdvertisement> ad) : ad_(std::move(ad)) {}

    Result<std::string> LocalName() override {
        ApartmentScope scope;
        Hstring name;
        const HRESULT hr = ad_->lpVtbl->get_LocalName(ad_.Get(), name.Put());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.LocalName", hr);
        // Returns a UTF-8 copy, so the result does not depend on the runtime's string. An
        // advertisement without a name gives an empty text, not an error.
        return ToUtf8(name.Get());
    }

    Result<uint32_t> ServiceUuidCount() override {
        ApartmentScope scope;
        Result<ComPtr<abi::IVector<abi::GUID>>> uuids = ServiceUuids();
        if (!uuids) return uuids.error();
        uint32_t size = 0;
        const HRESULT hr = (*uuids)->lpVtbl->get_Size(uuids->Get(), &size);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.ServiceUuids.Size", hr);
        return size;
    }

    // Fetches the list again instead of relying on an earlier ServiceUuidCount. Valid indexes run
    // from 0 to count - 1; GetAt refuses others, and that comes back as an error.
    Result<ble::Guid> ServiceUuidAt(uint32_t index) override {
        ApartmentScope scope;
        Result<ComPtr<abi::IVector<abi::GUID>>> uuids = ServiceUuids();
        if (!uuids) return uuids.error();
        abi::GUID uuid{};
        const HRESULT hr = (*uuids)->lpVtbl->GetAt(uuids->Get(), index, &uuid);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.ServiceUuids.GetAt", hr);
        return FromAbi(uuid);
    }

    // All or nothing: a failure in one section returns the error and drops the sections already
    // read.
    Result<std::vector<ble::ManufacturerDataSection>> ManufacturerData() override {
        ApartmentScope scope;
        ComPtr<abi::IVector<abi::IBluetoothLEManufacturerData*>> list;
        HRESULT hr = ad_->lpVtbl->get_ManufacturerData(ad_.Get(), list.Put());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.ManufacturerData", hr);
        std::vector<ble::ManufacturerDataSection> sections;
        // No list means no sections, which is a success with an empty vector.
        if (!list) return sections;
        uint32_t size = 0;
        hr = list->lpVtbl->get_Size(list.Get(), &size);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.ManufacturerData.Size", hr);
        for (uint32_t i = 0; i < size; ++i) {
            // Declared inside the loop so that each item's reference is released before the next
            // item is fetched.
            ComPtr<abi::IBluetoothLEManufacturerData> data;
            hr = list->lpVtbl->GetAt(list.Get(), i, data.Put());
            // A success code without an item is an error as well, because data is dereferenced
            // next.
            if (FAILED(hr) || !data)
                return CallFailed("BluetoothLEAdvertisement.ManufacturerData.GetAt", FAILED(hr) ? hr : E_POINTER);
            ble::ManufacturerDataSection section;
            hr = data->lpVtbl->get_CompanyId(data.Get(), &section.CompanyId);
            if (FAILED(hr)) return CallFailed("BluetoothLEManufacturerData.CompanyId", hr);
            ComPtr<abi::IBuffer> buffer;
            hr = data->lpVtbl->get_Data(data.Get(), buffer.Put());
            if (FAILED(hr)) return CallFailed("BluetoothLEManufacturerData.Data", hr);
            // Copies the bytes out, so the section stays valid after the buffer is released.
            Result<std::vector<uint8_t>> bytes = BufferBytes(buffer.Get());
            if (!bytes) return bytes.error();
            section.Data = std::move(bytes).value();
            sections.push_back(std::move(section));
        }
        return sections;
    }

private:
    // First step of both service UUID getters. It turns a null list into E_POINTER, so they can
    // dereference a successful result directly.
    Result<ComPtr<abi::IVector<abi::GUID>>> ServiceUuids() {
        ComPtr<abi::IVector<abi::GUID>> uuids;
        const HRESULT hr = ad_->lpVtbl->get_ServiceUuids(ad_.Get(), uuids.Put());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisement.ServiceUuids", hr);
        if (!uuids) return CallFailed("BluetoothLEAdvertisement.ServiceUuids", E_POINTER);
        return uuids;
    }

    ComPtr<abi::IBluetoothLEAdvertisement> ad_;
};

// The Received callback builds one on its stack and passes it by reference, so a handler must not
// keep that reference after it returns. An advertisement obtained from GetAdvertisement holds its
// own reference and can be kept.
class ReceivedArgs final : public ble::ReceivedEventArgs {
public:
    explicit ReceivedArgs(ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs> args) : args_(std::move(args)) {}

    Result<uint64_t> BluetoothAddress() override {
        ApartmentScope scope;
        uint64_t address = 0;
        const HRESULT hr = args_->lpVtbl->get_BluetoothAddress(args_.Get(), &address);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress", hr);
        return address;
    }

    Result<int16_t> RawSignalStrengthInDBm() override {
        ApartmentScope scope;
        int16_t rssi = 0;
        const HRESULT hr = args_->lpVtbl->get_RawSignalStrengthInDBm(args_.Get(), &rssi);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementReceivedEventArgs.RawSignalStrengthInDBm", hr);
        return rssi;
    }

    Result<std::shared_ptr<ble::Advertisement>> GetAdvertisement() override {
        ApartmentScope scope;
        ComPtr<abi::IBluetoothLEAdvertisement> ad;
        const HRESULT hr = args_->lpVtbl->get_Advertisement(args_.Get(), ad.Put());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementReceivedEventArgs.Advertisement", hr);
        // An event without an advertisement is a success holding an empty pointer, so callers have
        // to test the pointer as well as the result.
        if (!ad) return std::shared_ptr<ble::Advertisement>();
        // Names the local class, then converts to the interface pointer that the Result carries.
        return std::shared_ptr<ble::Advertisement>(std::make_shared<Advertisement>(std::move(ad)));
    }

private:
    ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs> args_;
};

// Like ReceivedArgs, it lives on the callback's stack for the length of one handler call.
class StoppedArgs final : public ble::StoppedEventArgs {
public:
    explicit StoppedArgs(ComPtr<abi::IBluetoothLEAdvertisementWatcherStoppedEventArgs> args) : args_(std::move(args)) {}

    Result<ble::BluetoothError> GetError() override {
        ApartmentScope scope;
        int32_t error = 0;
        const HRESULT hr = args_->lpVtbl->get_Error(args_.Get(), &error);
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcherStoppedEventArgs.Error", hr);
        // The runtime's number is passed on without mapping. It is the reason carried by the
        // event; a failure to read it travels in the Result's error instead.
        return error;
    }

private:
    ComPtr<abi::IBluetoothLEAdvertisementWatcherStoppedEventArgs> args_;
};

// The address type an advertisement says (Windows 10 2004 on), noted for the lookups by address.
void NoteAddressType(abi::IBluetoothLEAdvertisementReceivedEventArgs* args, AddressTypes& types) {
    ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs> event =
        ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs>::Share(args);
    ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs2> typed;
    if (FAILED(event.As(typed))) return;
    uint64_t address = 0;
    abi::BluetoothAddressType type{};
    if (FAILED(args->lpVtbl->get_BluetoothAddress(args, &address)) ||
        FAILED(typed->lpVtbl->get_BluetoothAddressType(typed.Get(), &type))) {
        return;
    }
    types.Seen(address, type);
}

class Watcher final : public ble::AdvertisementWatcher {
public:
    Watcher(ComPtr<abi::IBluetoothLEAdvertisementWatcher> watcher, QueuePtr queue, std::shared_ptr<AddressTypes> types)
        : watcher_(std::move(watcher)), queue_(std::move(queue)), types_(std::move(types)) {}

    Error SetScanningMode(ble::ScanningMode mode) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        // The cast carries the number over unchanged, so the values of ble::ScanningMode must
        // equal those of the ABI enumeration.
        const HRESULT hr =
            watcher_->lpVtbl->put_ScanningMode(watcher_.Get(), static_cast<abi::BluetoothLEScanningMode>(mode));
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.ScanningMode", hr);
        return {};
    }

    Result<ble::EventToken> AddReceived(ReceivedHandler handler) override {
        using Handler = abi::AdvertisementWatcherEventHandler;
        using D =
            Delegate<Handler, abi::IBluetoothLEAdvertisementWatcher*, abi::IBluetoothLEAdvertisementReceivedEventArgs*>;
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        QueuePtr queue = queue_;
        ComPtr<Handler> delegate = D::New(
            [handler = std::move(handler), queue, types = types_](abi::IBluetoothLEAdvertisementWatcher* sender,
                                                                  abi::IBluetoothLEAdvertisementReceivedEventArgs* args) {
                if (sender == nullptr || args == nullptr) return;
                NoteAddressType(args, *types);
                Watcher source(ComPtr<abi::IBluetoothLEAdvertisementWatcher>::Share(sender), queue, types);
                ReceivedArgs received(ComPtr<abi::IBluetoothLEAdvertisementReceivedEventArgs>::Share(args));
                handler(source, received);
            },
            queue_);
        abi::EventRegistrationToken token{};
        HRESULT hr;
        {
            D::Registration registering(delegate);
            hr = watcher_->lpVtbl->add_Received(watcher_.Get(), delegate.Get(), &token);
        }
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Received", hr);
        return token.value;
    }

    // The token must come from AddReceived on the same runtime watcher. Any wrapper around that
    // watcher will do, as the registration belongs to the runtime object.
    Error RemoveReceived(ble::EventToken token) override {
        ApartmentScope scope;
        const HRESULT hr = watcher_->lpVtbl->remove_Received(watcher_.Get(), abi::EventRegistrationToken{token});
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Received removal", hr);
        return {};
    }

    Result<ble::EventToken> AddStopped(StoppedHandler handler) override {
        using Handler = abi::AdvertisementWatcherStoppedHandler;
        using D = Delegate<Handler, abi::IBluetoothLEAdvertisementWatcher*,
                           abi::IBluetoothLEAdvertisementWatcherStoppedEventArgs*>;
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        QueuePtr queue = queue_;
        ComPtr<Handler> delegate = D::New(
            [handler = std::move(handler), queue, types = types_](
                abi::IBluetoothLEAdvertisementWatcher* sender,
                abi::IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) {
                if (sender == nullptr || args == nullptr) return;
                Watcher source(ComPtr<abi::IBluetoothLEAdvertisementWatcher>::Share(sender), queue, types);
                StoppedArgs stopped(ComPtr<abi::IBluetoothLEAdvertisementWatcherStoppedEventArgs>::Share(args));
                handler(source, stopped);
            },
            queue_);
        abi::EventRegistrationToken token{};
        HRESULT hr;
        {
            D::Registration registering(delegate);
            hr = watcher_->lpVtbl->add_Stopped(watcher_.Get(), delegate.Get(), &token);
        }
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Stopped", hr);
        return token.value;
    }

    // Takes a token from AddStopped; the handler for received advertisements stays registered.
    Error RemoveStopped(ble::EventToken token) override {
        ApartmentScope scope;
        const HRESULT hr = watcher_->lpVtbl->remove_Stopped(watcher_.Get(), abi::EventRegistrationToken{token});
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Stopped removal", hr);
        return {};
    }

    // Handlers have to be added beforehand if they are to see the first advertisements.
    Error Start() override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        const HRESULT hr = watcher_->lpVtbl->Start(watcher_.Get());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Start", hr);
        return {};
    }

    // Leaves the handlers registered, so a later Start reports to them again without another Add
    // call.
    Error Stop() override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        const HRESULT hr = watcher_->lpVtbl->Stop(watcher_.Get());
        if (FAILED(hr)) return CallFailed("BluetoothLEAdvertisementWatcher.Stop", hr);
        return {};
    }

private:
    ComPtr<abi::IBluetoothLEAdvertisementWatcher> watcher_;
    QueuePtr queue_;
    std::shared_ptr<AddressTypes> types_;
};

}  // namespace

std::shared_ptr<ble::AdvertisementWatcher> WrapWatcher(ComPtr<abi::IBluetoothLEAdvertisementWatcher> watcher,
                                                       QueuePtr queue, std::shared_ptr<AddressTypes> types) {
    return std::make_shared<Watcher>(std::move(watcher), std::move(queue), std::move(types));
}

}  // namespace tarvel::platform::winrt
