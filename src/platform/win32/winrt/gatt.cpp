// The device, its GATT session, services and characteristics, and the
// results of their operations.
#include "platform/win32/winrt/abi_generics.h"
#include "platform/win32/winrt/delegate.h"
#include "platform/win32/winrt/errors.h"
#include "platform/win32/winrt/objects.h"
#include "platform/win32/winrt/operation.h"

namespace tarvel::platform::winrt {

namespace {

// Close through IClosable, which every closable class implements beside its default interface.
template <typename I>
Error CloseObject(const ComPtr<I>& object, std::string_view class_name) {
    // Declared before the interface pointer on purpose: locals go in reverse order, so the pointer
    // is released while the scope still stands. The methods below keep the same order.
    ApartmentScope scope;
    if (scope.error()) return scope.error();
    ComPtr<abi::IClosable> closable;
    HRESULT hr = object.As(closable);
    if (FAILED(hr)) return CallFailed(std::string(class_name) + " as IClosable", hr);
    // Close ends the use of the object but not its lifetime: the wrapper still holds its reference
    // and releases it in its own destructor.
    hr = closable->lpVtbl->Close(closable.Get());
    if (FAILED(hr)) return CallFailed(std::string(class_name) + ".Close", hr);
    return {};
}

// A vector view's items, each wrapped.
template <typename I, typename W>
Result<std::vector<std::shared_ptr<W>>> Items(abi::IVectorView<I*>* view, std::string_view call,
                                              const std::function<std::shared_ptr<W>(ComPtr<I>)>& wrap) {
    // The size is read once and bounds the loop. One item that fails makes the whole call fail,
    // and the wrappers made so far are dropped with the vector, so a caller gets the full list or
    // an error, never a part of it.
    uint32_t size = 0;
    HRESULT hr = view->lpVtbl->get_Size(view, &size);
    if (FAILED(hr)) return CallFailed(std::string(call) + ".Size", hr);
    std::vector<std::shared_ptr<W>> items;
    for (uint32_t i = 0; i < size; ++i) {
        // A fresh owner for each round: GetAt fills it with a reference, which then moves into the
        // wrapper.
        ComPtr<I> item;
        hr = view->lpVtbl->GetAt(view, i, item.Put());
        // A null item counts as a failure even when the call succeeded, so `wrap` never gets an
        // empty pointer and the wrappers need no null checks of their own.
        if (FAILED(hr) || !item) return CallFailed(std::string(call) + ".GetAt", FAILED(hr) ? hr : E_POINTER);
        items.push_back(wrap(std::move(item)));
    }
    return items;
}

// The arguments of one value change, made on the stack by the delegate in
// Characteristic::AddValueChanged and gone when the handler returns. A handler that needs the
// bytes later must keep the vector, not this object.
class ValueChangedArgs final : public ble::ValueChangedEventArgs {
public:
    explicit ValueChangedArgs(ComPtr<abi::IGattValueChangedEventArgs> args) : args_(std::move(args)) {}

    Result<std::vector<uint8_t>> CharacteristicValue() override {
        ApartmentScope scope;
        ComPtr<abi::IBuffer> value;
        const HRESULT hr = args_->lpVtbl->get_CharacteristicValue(args_.Get(), value.Put());
        if (FAILED(hr)) return CallFailed("GattValueChangedEventArgs.CharacteristicValue", hr);
        // A null buffer comes out as an empty value here, unlike in ReadResult::Value, where it is
        // an error.
        return BufferBytes(value.Get());
    }

private:
    ComPtr<abi::IGattValueChangedEventArgs> args_;
};

// The outcome of a read that ran to its end. That the operation completed does not mean the device
// answered: Status tells that, and Value does not consult it, so callers should look at Status
// first.
class ReadResult final : public ble::GattReadResult {
public:
    explicit ReadResult(ComPtr<abi::IGattReadResult> result) : result_(std::move(result)) {}

    Result<ble::CommunicationStatus> Status() override {
        ApartmentScope scope;
        abi::GattCommunicationStatus status{};
        const HRESULT hr = result_->lpVtbl->get_Status(result_.Get(), &status);
        if (FAILED(hr)) return CallFailed("GattReadResult.Status", hr);
        // The number is carried over unchanged, so the values of ble::CommunicationStatus must
        // stay equal to those of the ABI enum. The same holds for the other enum casts here, in
        // both directions.
        return static_cast<ble::CommunicationStatus>(status);
    }

    Result<std::vector<uint8_t>> Value() override {
        ApartmentScope scope;
        ComPtr<abi::IBuffer> value;
        const HRESULT hr = result_->lpVtbl->get_Value(result_.Get(), value.Put());
        if (FAILED(hr)) return CallFailed("GattReadResult.Value", hr);
        // Tested before BufferBytes, which would turn null into an empty vector. So an error means
        // that there was no value, and an empty vector that the value has zero bytes.
        if (!value) return Error::New("bluetooth: the read returned no value");
        return BufferBytes(value.Get());
    }

private:
    ComPtr<abi::IGattReadResult> result_;
};

// The converter for operations whose result is a plain status. It returns a Result only to fit the
// shape that Started takes, and it cannot fail.
Result<ble::CommunicationStatus> CommunicationStatusOf(abi::GattCommunicationStatus status) {
    return static_cast<ble::CommunicationStatus>(status);
}

// One characteristic with the callback queue. The queue goes to each operation started here and to
// each event delegate, which use it for handlers that the system would call inside the registering
// call.
class Characteristic final : public ble::GattCharacteristic {
public:
    Characteristic(ComPtr<abi::IGattCharacteristic> characteristic, QueuePtr queue)
        : characteristic_(std::move(characteristic)), queue_(std::move(queue)) {}

    Result<ble::Guid> Uuid() override {
        ApartmentScope scope;
        abi::GUID uuid{};
        const HRESULT hr = characteristic_->lpVtbl->get_Uuid(characteristic_.Get(), &uuid);
        if (FAILED(hr)) return CallFailed("GattCharacteristic.Uuid", hr);
        return FromAbi(uuid);
    }

    Result<uint32_t> CharacteristicProperties() override {
        ApartmentScope scope;
        uint32_t properties = 0;
        const HRESULT hr = characteristic_->lpVtbl->get_CharacteristicProperties(characteristic_.Get(), &properties);
        if (FAILED(hr)) return CallFailed("GattCharacteristic.CharacteristicProperties", hr);
        return properties;
    }

    // Failure can show at two levels: an error returned here means that the write could not be
    // started, while the device's answer arrives later as the CommunicationStatus of the
    // operation.
    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteValueWithOptionAsync(
        std::vector<uint8_t> value, ble::WriteOption option) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        // The buffer holds a copy of the bytes, so `value` may go when this method returns. The
        // reference here is released then too; by the COM rules the system holds its own for as
        // long as it needs the buffer.
        Result<ComPtr<abi::IBuffer>> buffer = NewBuffer(value);
        if (!buffer) return buffer.error();
        ComPtr<abi::IAsyncOperation<abi::GattCommunicationStatus>> op;
        const HRESULT hr = characteristic_->lpVtbl->WriteValueWithOptionAsync(
            characteristic_.Get(), buffer->Get(), static_cast<abi::GattWriteOption>(option), op.Put());
        // The HRESULT is not tested here but handed to Started with the operation and the name of
        // the call, so starting calls are judged in one place.
        return Started<ble::CommunicationStatus>(hr, std::move(op), "GattCharacteristic.WriteValueWithOptionAsync",
                                                 &CommunicationStatusOf, queue_);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>> ReadValueAsync(ble::CacheMode mode) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        ComPtr<abi::IAsyncOperation<abi::IGattReadResult*>> op;
        const HRESULT hr = characteristic_->lpVtbl->ReadValueWithCacheModeAsync(
            characteristic_.Get(), static_cast<abi::BluetoothCacheMode>(mode), op.Put());
        return Started<std::shared_ptr<ble::GattReadResult>>(
            hr, std::move(op), "GattCharacteristic.ReadValueWithCacheModeAsync",
            [](abi::IGattReadResult* result) -> Result<std::shared_ptr<ble::GattReadResult>> {
                // Attach, not Share: the converter takes over the reference it is given. Share
                // would add a second one that nobody releases, and the result would leak. The
                // discovery converters below follow the same rule.
                ComPtr<abi::IGattReadResult> owned = ComPtr<abi::IGattReadResult>::Attach(result);
                if (!owned) return Error::New("bluetooth: the read returned no result");
                return std::shared_ptr<ble::GattReadResult>(std::make_shared<ReadResult>(std::move(owned)));
            },
            queue_);
    }

    // Tells the remote device whether to send notifications or indications. It is separate from
    // AddValueChanged, which only registers a local handler: to receive values a client needs
    // both.
    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        ble::DescriptorValue value) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        ComPtr<abi::IAsyncOperation<abi::GattCommunicationStatus>> op;
        const HRESULT hr = characteristic_->lpVtbl->WriteClientCharacteristicConfigurationDescriptorAsync(
            characteristic_.Get(), static_cast<abi::GattClientCharacteristicConfigurationDescriptorValue>(value),
            op.Put());
        return Started<ble::CommunicationStatus>(
            hr, std::move(op), "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
            &CommunicationStatusOf, queue_);
    }

    // Registers a delegate around `handler` and returns the number that RemoveValueChanged needs
    // to undo it. This object does not keep the token or the delegate, so the caller must keep the
    // token.
    Result<ble::EventToken> AddValueChanged(ValueChangedHandler handler) override {
        using Handler = abi::ValueChangedHandler;
        using D = Delegate<Handler, abi::IGattCharacteristic*, abi::IGattValueChangedEventArgs*>;
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        // A copy for the lambda to capture in place of `this`: the system may hold the delegate
        // longer than this wrapper lives.
        QueuePtr queue = queue_;
        ComPtr<Handler> delegate = D::New(
            [handler = std::move(handler), queue](abi::IGattCharacteristic* sender,
                                                  abi::IGattValueChangedEventArgs* args) {
                // Without a sender or arguments there is nothing to wrap, so the event is dropped
                // and the handler is not called.
                if (sender == nullptr || args == nullptr) return;
                // The pointers are only lent for the call, so Share adds references for the two
                // wrappers. `source` is a new wrapper around the sender, not the object on which
                // AddValueChanged was called, and both wrappers end with this call: a handler must
                // not keep their addresses.
                Characteristic source(ComPtr<abi::IGattCharacteristic>::Share(sender), queue);
                ValueChangedArgs changed(ComPtr<abi::IGattValueChangedEventArgs>::Share(args));
                handler(source, changed);
            },
            queue_);
        abi::EventRegistrationToken token{};
        HRESULT hr;
        {
            // The inner block ends the registration mark as soon as add_ValueChanged returns. An
            // event raised on this thread before that is queued; later ones run directly on the
            // thread that brings them. The mark points into the delegate, so `delegate` has to
            // outlive it.
            D::Registration registering(delegate);
            hr = characteristic_->lpVtbl->add_ValueChanged(characteristic_.Get(), delegate.Get(), &token);
        }
        if (FAILED(hr)) return CallFailed("GattCharacteristic.ValueChanged", hr);
        // From here on the system's reference keeps the delegate alive; ours goes on return. After
        // a failed registration ours was the last one, unless the system kept another.
        return token.value;
    }

    Error RemoveValueChanged(ble::EventToken token) override {
        ApartmentScope scope;
        // The token struct is rebuilt from the bare number that AddValueChanged returned. It has
        // to be used on the same characteristic.
        const HRESULT hr =
            characteristic_->lpVtbl->remove_ValueChanged(characteristic_.Get(), abi::EventRegistrationToken{token});
        if (FAILED(hr)) return CallFailed("GattCharacteristic.ValueChanged removal", hr);
        return {};
    }

private:
    ComPtr<abi::IGattCharacteristic> characteristic_;
    QueuePtr queue_;
};

// The outcome of characteristic discovery on one service. It keeps the queue only to pass it on to
// the characteristics it wraps.
class CharacteristicsResult final : public ble::GattCharacteristicsResult {
public:
    CharacteristicsResult(ComPtr<abi::IGattCharacteristicsResult> result, QueuePtr queue)
        : result_(std::move(result)), queue_(std::move(queue)) {}

    Result<ble::CommunicationStatus> Status() override {
        ApartmentScope scope;
        abi::GattCommunicationStatus status{};
        const HRESULT hr = result_->lpVtbl->get_Status(result_.Get(), &status);
        if (FAILED(hr)) return CallFailed("GattCharacteristicsResult.Status", hr);
        return static_cast<ble::CommunicationStatus>(status);
    }

    Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> Characteristics() override {
        ApartmentScope scope;
        ComPtr<abi::IVectorView<abi::IGattCharacteristic*>> list;
        const HRESULT hr = result_->lpVtbl->get_Characteristics(result_.Get(), list.Put());
        if (FAILED(hr)) return CallFailed("GattCharacteristicsResult.Characteristics", hr);
        // A failed discovery carries no list.
        if (!list) return Error::New("bluetooth: the characteristics result carries no list");
        QueuePtr queue = queue_;
        // The template arguments are spelled out because a lambda is not a std::function, so the
        // compiler could not deduce them from it.
        return Items<abi::IGattCharacteristic, ble::GattCharacteristic>(
            list.Get(), "GattCharacteristicsResult.Characteristics",
            [queue](ComPtr<abi::IGattCharacteristic> c) -> std::shared_ptr<ble::GattCharacteristic> {
                return std::make_shared<Characteristic>(std::move(c), queue);
            });
    }

private:
    ComPtr<abi::IGattCharacteristicsResult> result_;
    QueuePtr queue_;
};

// One service of a device, the step between service discovery and its characteristics. It keeps
// the queue for the discovery operation and for the objects that come out of it.
class Service final : public ble::GattDeviceService {
public:
    Service(ComPtr<abi::IGattDeviceService> service, QueuePtr queue)
        : service_(std::move(service)), queue_(std::move(queue)) {}

    Result<ble::Guid> Uuid() override {
        ApartmentScope scope;
        abi::GUID uuid{};
        const HRESULT hr = service_->lpVtbl->get_Uuid(service_.Get(), &uuid);
        if (FAILED(hr)) return CallFailed("GattDeviceService.Uuid", hr);
        return FromAbi(uuid);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattCharacteristicsResult>>> GetCharacteristicsAsync(
        ble::CacheMode mode) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        ComPtr<abi::IGattDeviceService3> service3;
        // The call with a cache mode is not on the default interface, so the service is first
        // asked for IGattDeviceService3. Where that interface is missing, this fails with an error
        // before any operation starts.
        HRESULT hr = service_.As(service3);
        if (FAILED(hr)) return CallFailed("GattDeviceService as IGattDeviceService3", hr);
        ComPtr<abi::IAsyncOperation<abi::IGattCharacteristicsResult*>> op;
        hr = service3->lpVtbl->GetCharacteristicsWithCacheModeAsync(
            service3.Get(), static_cast<abi::BluetoothCacheMode>(mode), op.Put());
        // The converter runs once there is a result, and this Service may be gone by then. It
        // therefore captures its own share of the queue rather than `this`.
        QueuePtr queue = queue_;
        return Started<std::shared_ptr<ble::GattCharacteristicsResult>>(
            hr, std::move(op), "GattDeviceService.GetCharacteristicsWithCacheModeAsync",
            [queue](
                abi::IGattCharacteristicsResult* result) -> Result<std::shared_ptr<ble::GattCharacteristicsResult>> {
                ComPtr<abi::IGattCharacteristicsResult> owned = ComPtr<abi::IGattCharacteristicsResult>::Attach(result);
                if (!owned) return Error::New("bluetooth: characteristic discovery returned no result");
                return std::shared_ptr<ble::GattCharacteristicsResult>(
                    std::make_shared<CharacteristicsResult>(std::move(owned), queue));
            },
            queue_);
    }

    Error Close() override { return CloseObject(service_, "GattDeviceService"); }

private:
    ComPtr<abi::IGattDeviceService> service_;
    QueuePtr queue_;
};

class ServicesResult final : public ble::GattDeviceServicesResult {
public:
    ServicesResult(ComPtr<abi::IGattDeviceServicesResult> result, QueuePtr queue)
        : result_(std::move(result)), queue_(std::move(queue)) {}

    Result<ble::CommunicationStatus> Status() override {
        ApartmentScope scope;
        abi::GattCommunicationStatus status{};
        const HRESULT hr = result_->lpVtbl->get_Status(result_.Get(), &status);
        if (FAILED(hr)) return CallFailed("GattDeviceServicesResult.Status", hr);
        return static_cast<ble::CommunicationStatus>(status);
    }

    // Makes new wrappers on each call, so two calls give different objects for the same service.
    Result<std::vector<std::shared_ptr<ble::GattDeviceService>>> Services() override {
        ApartmentScope scope;
        ComPtr<abi::IVectorView<abi::IGattDeviceService*>> list;
        const HRESULT hr = result_->lpVtbl->get_Services(result_.Get(), list.Put());
        if (FAILED(hr)) return CallFailed("GattDeviceServicesResult.Services", hr);
        // A missing list is an error, so an empty vector can only mean a list of size zero.
        if (!list) return Error::New("bluetooth: the services result carries no list");
        QueuePtr queue = queue_;
        return Items<abi::IGattDeviceService, ble::GattDeviceService>(
            list.Get(), "GattDeviceServicesResult.Services",
            [queue](ComPtr<abi::IGattDeviceService> s) -> std::shared_ptr<ble::GattDeviceService> {
                return std::make_shared<Service>(std::move(s), queue);
            });
    }

private:
    ComPtr<abi::IGattDeviceServicesResult> result_;
    QueuePtr queue_;
};

// A GATT session. It has no queue, unlike its neighbours, because it starts no operations and
// registers no handlers.
class Session final : public ble::GattSession {
public:
    explicit Session(ComPtr<abi::IGattSession> session) : session_(std::move(session)) {}

    // The size counts the whole ATT packet. A plain write or a notification spends three bytes on
    // its header, so a size of 247 leaves 244 for the value.
    Result<uint16_t> MaxPduSize() override {
        ApartmentScope scope;
        uint16_t size = 0;
        const HRESULT hr = session_->lpVtbl->get_MaxPduSize(session_.Get(), &size);
        if (FAILED(hr)) return CallFailed("GattSession.MaxPduSize", hr);
        return size;
    }

    Error SetMaintainConnection(bool maintain) override {
        ApartmentScope scope;
        const HRESULT hr = session_->lpVtbl->put_MaintainConnection(session_.Get(), maintain ? 1 : 0);
        if (FAILED(hr)) return CallFailed("GattSession.MaintainConnection", hr);
        return {};
    }

    Error Close() override { return CloseObject(session_, "GattSession"); }

private:
    ComPtr<abi::IGattSession> session_;
};

// The start of the chain: a device gives a services result, that gives services, a service gives a
// characteristics result, and that gives characteristics. The one queue is handed down through all
// these steps, so they share a single callback queue.
class Device final : public ble::BluetoothLEDevice {
public:
    Device(ComPtr<abi::IBluetoothLEDevice> device, QueuePtr queue)
        : device_(std::move(device)), queue_(std::move(queue)) {}

    Result<std::string> BluetoothDeviceId() override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        ComPtr<abi::IBluetoothLEDevice4> device4;
        HRESULT hr = device_.As(device4);
        if (FAILED(hr)) return CallFailed("BluetoothLEDevice as IBluetoothLEDevice4", hr);
        // The id is an object of its own, so the text takes two calls: one for the object, one for
        // its string.
        ComPtr<abi::IBluetoothDeviceId> id;
        hr = device4->lpVtbl->get_BluetoothDeviceId(device4.Get(), id.Put());
        if (FAILED(hr) || !id) return CallFailed("BluetoothLEDevice.BluetoothDeviceId", FAILED(hr) ? hr : E_POINTER);
        Hstring text;
        hr = id->lpVtbl->get_Id(id.Get(), text.Put());
        if (FAILED(hr)) return CallFailed("BluetoothDeviceId.Id", hr);
        // ToUtf8 returns a string of its own, made before `text` deletes the handle on return.
        return ToUtf8(text.Get());
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattDeviceServicesResult>>> GetGattServicesAsync(
        ble::CacheMode mode) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        // As with services, the call with a cache mode is on a later interface, which is queried
        // on each call rather than kept.
        ComPtr<abi::IBluetoothLEDevice3> device3;
        HRESULT hr = device_.As(device3);
        if (FAILED(hr)) return CallFailed("BluetoothLEDevice as IBluetoothLEDevice3", hr);
        ComPtr<abi::IAsyncOperation<abi::IGattDeviceServicesResult*>> op;
        hr = device3->lpVtbl->GetGattServicesWithCacheModeAsync(device3.Get(),
                                                                static_cast<abi::BluetoothCacheMode>(mode), op.Put());
        QueuePtr queue = queue_;
        return Started<std::shared_ptr<ble::GattDeviceServicesResult>>(
            hr, std::move(op), "BluetoothLEDevice.GetGattServicesWithCacheModeAsync",
            [queue](abi::IGattDeviceServicesResult* result) -> Result<std::shared_ptr<ble::GattDeviceServicesResult>> {
                ComPtr<abi::IGattDeviceServicesResult> owned = ComPtr<abi::IGattDeviceServicesResult>::Attach(result);
                if (!owned) return Error::New("bluetooth: service discovery returned no result");
                return std::shared_ptr<ble::GattDeviceServicesResult>(
                    std::make_shared<ServicesResult>(std::move(owned), queue));
            },
            queue_);
    }

    Error Close() override { return CloseObject(device_, "BluetoothLEDevice"); }

private:
    ComPtr<abi::IBluetoothLEDevice> device_;
    QueuePtr queue_;
};

}  // namespace

// The classes above are local to this source, so callers get a device only as the ble interface.
// The pointer must not be null: the methods of Device use it without a test.
std::shared_ptr<ble::BluetoothLEDevice> WrapDevice(ComPtr<abi::IBluetoothLEDevice> device, QueuePtr queue) {
    return std::make_shared<Device>(std::move(device), std::move(queue));
}

// Takes over the caller's reference; the same rule against null holds as for WrapDevice.
std::shared_ptr<ble::GattSession> WrapSession(ComPtr<abi::IGattSession> session) {
    return std::make_shared<Session>(std::move(session));
}

}  // namespace tarvel::platform::winrt
