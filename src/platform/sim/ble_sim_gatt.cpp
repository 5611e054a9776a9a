// The simulated GATT objects a central gets: the device, its session, its
// services and their characteristics. Each discovery hands out new objects,
// as the stack does; what they share is the peripheral's state.
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ble_services_result.h"
#include "platform/sim/ble_sim_async.h"
#include "platform/sim/ble_sim_core.h"

namespace tarvel::platform::sim {

namespace {

using State = Peripheral::State;
using CorePtr = std::shared_ptr<SimPlatform::Core>;

// Counts as part of the connection from creation until closed or released.
class ConnectionObject {
public:
    // Shared ownership of the state lets the count be corrected when this object is released, even
    // if the peripheral has left the registry by then.
    explicit ConnectionObject(std::shared_ptr<State> state) : state_(std::move(state)) {
        state_->ConnectionObjectOpened();
    }
    // Releasing the object has the same effect as closing it, and after an explicit close this
    // does nothing more.
    ~ConnectionObject() { MarkClosed(); }
    // False when it was closed already.
    bool MarkClosed() {
        // The atomic exchange lets one caller through, so an object lowers the connection count
        // once however often it is closed. With a device and a session open the count is 2;
        // closing the session makes it 1, and destroying that session later leaves it at 1, so the
        // device still holds the connection.
        if (closed_.exchange(true)) return false;
        state_->ConnectionObjectGone();
        return true;
    }
    bool Closed() const { return closed_; }

private:
    std::shared_ptr<State> state_;
    std::atomic<bool> closed_{false};
};

}  // namespace

// One discovered characteristic. It holds its own copy of the description, while the value, the
// descriptor setting, the subscriber list and the write log live in the peripheral's state, so
// objects from separate discoveries see the same data. It does not count as part of the
// connection: only device and session objects do, and once those are gone Usable() refuses further
// operations. It must be owned by a shared_ptr, because AddValueChanged registers it through
// weak_from_this().
class SimCharacteristic final : public ble::GattCharacteristic, public std::enable_shared_from_this<SimCharacteristic> {
public:
    SimCharacteristic(CorePtr core, std::shared_ptr<State> state, CharacteristicDescription desc)
        : core_(std::move(core)), state_(std::move(state)), desc_(std::move(desc)) {}

    Result<ble::Guid> Uuid() override {
        if (Error err = core_->CallError(SimCall::CharacteristicUuid)) return err;
        return desc_.uuid;
    }

    Result<uint32_t> CharacteristicProperties() override {
        if (Error err = core_->CallError(SimCall::CharacteristicProperties)) return err;
        return desc_.properties;
    }

    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteValueWithOptionAsync(
        std::vector<uint8_t> value, ble::WriteOption option) override {
        // The connection check comes before StartOperation, which takes the fault. A call refused
        // here therefore does not use up a WriteValue fault with a count of 1; that fault waits
        // for the next call made while connected.
        if (Error err = Usable()) return err;
        // The operation may outlive this object, so the lambda captures copies of what it needs
        // instead of `this`.
        std::shared_ptr<State> state = state_;
        const CharacteristicDescription desc = desc_;
        return StartOperation<ble::CommunicationStatus>(
            core_, SimCall::WriteValue,
            [state, desc, value = std::move(value),
             option](const std::optional<SimFault>& fault) -> Result<ble::CommunicationStatus> {
                // A status from the fault ends the write before the property check, so nothing is
                // recorded and the peripheral's handler does not run.
                if (fault && fault->status) return *fault->status;
                // The option selects the single property bit that is required. A characteristic
                // with only kPropertyWrite accepts a write with response and answers a
                // WriteWithoutResponse with status 2.
                const uint32_t needed = option == ble::WriteOption::WriteWithoutResponse
                                            ? ble::kPropertyWriteWithoutResponse
                                            : ble::kPropertyWrite;
                if ((desc.properties & needed) == 0) return ble::CommunicationStatus{2};  // ProtocolError
                Peripheral::WriteHandler handler;
                {
                    std::lock_guard lock(state->mu);
                    // Checked again because the connection can end between the start of the
                    // operation and its completion, for example during a completion delay.
                    // IsConnected() is called with the state's mutex held, here and elsewhere in
                    // these objects.
                    if (!state->IsConnected()) return ble::CommunicationStatus{1};  // Unreachable
                    // Recorded before the handler runs, so the write is already in the log when
                    // the handler is called.
                    state->writes.push_back({desc.uuid, value, option});
                    handler = state->on_write;
                }
                // Called on the copy, after the lock is released. The mutex is not recursive, so a
                // handler that used this peripheral's state would block on it if it were still
                // held.
                if (handler) handler(desc.uuid, value, option);
                return ble::kCommunicationSuccess;
            });
    }

    // Defined further down, because its body needs SimReadResult, which is declared after this
    // class.
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>> ReadValueAsync(ble::CacheMode) override;

    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        ble::DescriptorValue value) override {
        if (Error err = Usable()) return err;
        std::shared_ptr<State> state = state_;
        const ble::Guid uuid = desc_.uuid;
        return StartOperation<ble::CommunicationStatus>(
            core_, SimCall::WriteCccd,
            [state, uuid, value](const std::optional<SimFault>& fault) -> Result<ble::CommunicationStatus> {
                // With a status from the fault the stored descriptor value stays as it was, just
                // as after a failed write.
                if (fault && fault->status) return *fault->status;
                std::lock_guard lock(state->mu);
                if (!state->IsConnected()) return ble::CommunicationStatus{1};
                // State is keyed by UUID alone, so objects for the same UUID share one descriptor
                // value, and the last completed write wins.
                state->characteristics[uuid].cccd = value;
                return ble::kCommunicationSuccess;
            });
    }

    Result<ble::EventToken> AddValueChanged(ValueChangedHandler handler) override {
        if (Error err = core_->CallError(SimCall::AddValueChanged)) return err;
        std::lock_guard lock(mu_);
        const ble::EventToken token = core_->next_token++;
        // Held through a shared_ptr so that Deliver can copy the pointer and keep the handler
        // alive even if it is removed while it runs. Tokens come from the core's counter, which
        // the watchers use too, so they differ between objects.
        handlers_[token] = std::make_shared<ValueChangedHandler>(std::move(handler));
        {
            // Values reach every object with handlers once the descriptor is written.
            std::lock_guard state_lock(state_->mu);
            // Taken while mu_ is held, so the lock order is mu_ first, then the state's mutex.
            // Code that took them the other way round could deadlock with this. Deliver takes mu_
            // itself and so must not be called with the state's mutex held.
            auto& subscribers = state_->characteristics[desc_.uuid].subscribers;
            // An object is listed once, however many handlers it has. If it were listed twice, one
            // notified value would reach both handlers twice. Expired entries lock to null and
            // never match.
            const bool known =
                std::any_of(subscribers.begin(), subscribers.end(),
                            [this](const std::weak_ptr<SimCharacteristic>& w) { return w.lock().get() == this; });
            // The list holds weak pointers, so a subscription does not keep a characteristic alive
            // after the central drops it.
            if (!known) subscribers.push_back(weak_from_this());
        }
        return token;
    }

    Error RemoveValueChanged(ble::EventToken token) override {
        std::lock_guard lock(mu_);
        // The object stays in the subscriber list; a value delivered to it without handlers has no
        // effect. An unknown token is ignored. A delivery that has already copied its handlers may
        // still call this one after the removal returns.
        handlers_.erase(token);
        return {};
    }

    void Deliver(const std::vector<uint8_t>& value);

private:
    Error Usable() {
        std::lock_guard lock(state_->mu);
        return state_->IsConnected() ? Error() : NotConnectedError();
    }

    CorePtr core_;
    std::shared_ptr<State> state_;
    const CharacteristicDescription desc_;
    std::mutex mu_;
    std::map<ble::EventToken, std::shared_ptr<ValueChangedHandler>> handlers_;
};

namespace {

class SimReadResult final : public ble::GattReadResult {
public:
    explicit SimReadResult(std::vector<uint8_t> value) : value_(std::move(value)) {}
    Result<ble::CommunicationStatus> Status() override { return ble::kCommunicationSuccess; }
    Result<std::vector<uint8_t>> Value() override { return value_; }

private:
    std::vector<uint8_t> value_;
};

// Borrows the notified bytes instead of copying them, so the object is valid only during the
// handler call. A handler that needs the value later keeps the copy that CharacteristicValue()
// returns.
class SimValueChangedArgs final : public ble::ValueChangedEventArgs {
public:
    SimValueChangedArgs(CorePtr core, const std::vector<uint8_t>& value) : core_(std::move(core)), value_(value) {}
    Result<std::vector<uint8_t>> CharacteristicValue() override {
        if (Error err = core_->CallError(SimCall::ValueChangedValue)) return err;
        return value_;
    }

private:
    CorePtr core_;
    const std::vector<uint8_t>& value_;
};

class SimCharacteristicsResult final : public ble::GattCharacteristicsResult {
public:
    SimCharacteristicsResult(ble::CommunicationStatus status,
                             std::vector<std::shared_ptr<ble::GattCharacteristic>> list)
        : status_(status), list_(std::move(list)) {}
    Result<ble::CommunicationStatus> Status() override { return status_; }
    Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> Characteristics() override {
        // A failed discovery carries no list, as on the stack.
        if (status_ != ble::kCommunicationSuccess) return Error::New("simulated: the result has no characteristics");
        return list_;
    }

private:
    ble::CommunicationStatus status_;
    std::vector<std::shared_ptr<ble::GattCharacteristic>> list_;
};

// Open and closed counts are kept in the peripheral's state. Of two discovered services, one
// closed and one merely released, the result is 0 open and 1 closed, which lets a test tell the
// two endings apart. An open service does not hold the connection.
class SimService final : public ble::GattDeviceService {
public:
    SimService(CorePtr core, std::shared_ptr<State> state, ServiceDescription desc)
        : core_(std::move(core)), state_(std::move(state)), desc_(std::move(desc)) {
        // The constructor takes the state's mutex, so a service must not be created by code that
        // already holds it.
        std::lock_guard lock(state_->mu);
        ++state_->services_open;
    }
    ~SimService() override {
        // Close() has already lowered the open count, and lowering it again would make it too
        // small.
        if (closed_) return;
        std::lock_guard lock(state_->mu);
        --state_->services_open;
    }

    Result<ble::Guid> Uuid() override {
        if (Error err = core_->CallError(SimCall::ServiceUuid)) return err;
        return desc_.uuid;
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattCharacteristicsResult>>> GetCharacteristicsAsync(
        ble::CacheMode) override {
        if (closed_) return ClosedError();
        CorePtr core = core_;
        std::shared_ptr<State> state = state_;
        const ServiceDescription desc = desc_;
        return StartOperation<std::shared_ptr<ble::GattCharacteristicsResult>>(
            core_, SimCall::GetCharacteristics,
            [core, state,
             desc](const std::optional<SimFault>& fault) -> Result<std::shared_ptr<ble::GattCharacteristicsResult>> {
                if (fault && fault->status) {
                    return std::shared_ptr<ble::GattCharacteristicsResult>(std::make_shared<SimCharacteristicsResult>(
                        *fault->status, std::vector<std::shared_ptr<ble::GattCharacteristic>>{}));
                }
                std::vector<std::shared_ptr<ble::GattCharacteristic>> list;
                for (const CharacteristicDescription& c : desc.characteristics) {
                    // New objects are made for each discovery, without handlers. Handlers added to
                    // an earlier object stay with that object.
                    list.push_back(std::make_shared<SimCharacteristic>(core, state, c));
                }
                return std::shared_ptr<ble::GattCharacteristicsResult>(
                    std::make_shared<SimCharacteristicsResult>(ble::kCommunicationSuccess, std::move(list)));
            });
    }

    Error Close() override {
        // A fault leaves the service open: the counts do not change, and the close can be tried
        // again.
        if (Error err = core_->CallError(SimCall::ServiceClose)) return err;
        if (closed_.exchange(true)) return {};
        std::lock_guard lock(state_->mu);
        --state_->services_open;
        ++state_->services_closed;
        return {};
    }

private:
    CorePtr core_;
    std::shared_ptr<State> state_;
    const ServiceDescription desc_;
    std::atomic<bool> closed_{false};
};

// A session counts toward the connection just as a device does, through its ConnectionObject
// member, so either one keeps the peripheral connected after the other is closed.
class SimSession final : public ble::GattSession {
public:
    SimSession(CorePtr core, std::shared_ptr<State> state)
        : core_(std::move(core)), state_(state), connection_(state) {}

    Result<uint16_t> MaxPduSize() override {
        if (Error err = core_->CallError(SimCall::MaxPduSize)) return err;
        std::lock_guard lock(state_->mu);
        // Read from the shared description on each call, so a size changed there shows up in
        // sessions that are already open.
        return state_->desc.max_pdu_size;
    }
    // The flag itself has no effect here; the call exists so that a fault can make it fail.
    Error SetMaintainConnection(bool) override { return core_->CallError(SimCall::MaintainConnection); }
    Error Close() override {
        if (Error err = core_->CallError(SimCall::SessionClose)) return err;
        // The return value is ignored, so closing twice succeeds. If a fault stopped the close
        // above, the connection stays counted until a later close or the release of the session.
        connection_.MarkClosed();
        return {};
    }

private:
    CorePtr core_;
    std::shared_ptr<State> state_;
    ConnectionObject connection_;
};

class SimDevice final : public ble::BluetoothLEDevice {
public:
    SimDevice(CorePtr core, std::shared_ptr<State> state) : core_(std::move(core)), state_(state), connection_(state) {}

    Result<std::string> BluetoothDeviceId() override {
        if (Error err = core_->CallError(SimCall::BluetoothDeviceId)) return err;
        std::lock_guard lock(state_->mu);
        return DeviceIdOf(state_->desc.address);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattDeviceServicesResult>>> GetGattServicesAsync(
        ble::CacheMode) override {
        if (connection_.Closed()) return ClosedError();
        CorePtr core = core_;
        std::shared_ptr<State> state = state_;
        return StartOperation<std::shared_ptr<ble::GattDeviceServicesResult>>(
            core_, SimCall::GetGattServices,
            [core,
             state](const std::optional<SimFault>& fault) -> Result<std::shared_ptr<ble::GattDeviceServicesResult>> {
                std::vector<std::shared_ptr<ble::GattDeviceService>> list;
                if (fault && fault->status) {
                    return std::shared_ptr<ble::GattDeviceServicesResult>(
                        std::make_shared<ble::ServicesResult>(*fault->status, std::move(list)));
                }
                std::vector<ServiceDescription> services;
                {
                    std::lock_guard lock(state->mu);
                    services = state->desc.services;
                }
                for (ServiceDescription& s : services)
                    list.push_back(std::make_shared<SimService>(core, state, std::move(s)));
                return std::shared_ptr<ble::GattDeviceServicesResult>(
                    std::make_shared<ble::ServicesResult>(ble::kCommunicationSuccess, std::move(list)));
            });
    }

    Error Close() override {
        if (Error err = core_->CallError(SimCall::DeviceClose)) return err;
        connection_.MarkClosed();
        return {};
    }

private:
    CorePtr core_;
    std::shared_ptr<State> state_;
    ConnectionObject connection_;
};

}  // namespace

Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>> SimCharacteristic::ReadValueAsync(ble::CacheMode) {
    if (Error err = Usable()) return err;
    std::shared_ptr<State> state = state_;
    const ble::Guid uuid = desc_.uuid;
    return StartOperation<std::shared_ptr<ble::GattReadResult>>(
        core_, SimCall::ReadValue,
        [state, uuid](const std::optional<SimFault>&) -> Result<std::shared_ptr<ble::GattReadResult>> {
            std::lock_guard lock(state->mu);
            // Looking up a UUID without an entry creates one with an empty value, so such a read
            // succeeds with no bytes.
            return std::shared_ptr<ble::GattReadResult>(
                std::make_shared<SimReadResult>(state->characteristics[uuid].value));
        });
}

void SimCharacteristic::Deliver(const std::vector<uint8_t>& value) {
    std::vector<std::shared_ptr<ValueChangedHandler>> handlers;
    {
        std::lock_guard lock(mu_);
        // Copies the pointers so that the handlers run without mu_. A handler can then add or
        // remove handlers on this characteristic without deadlocking; one added during a delivery
        // first sees the next value.
        for (const auto& [token, handler] : handlers_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) {
        SimValueChangedArgs args(core_, value);
        (*handler)(*this, args);
    }
}

// The core header only forward-declares SimCharacteristic, so this function is how code outside
// reaches Deliver.
void DeliverValue(SimCharacteristic& characteristic, const std::vector<uint8_t>& value) {
    characteristic.Deliver(value);
}

std::string DeviceIdOf(uint64_t address) {
    char text[32];
    // Pads to at least 12 lowercase hex digits: 0x1A2B becomes "BluetoothLE#sim-000000001a2b". A
    // 48-bit address needs 16 characters of prefix, 12 digits and the terminator, 29 of the 32
    // bytes.
    std::snprintf(text, sizeof text, "BluetoothLE#sim-%012llx", static_cast<unsigned long long>(address));
    return text;
}

std::shared_ptr<ble::BluetoothLEDevice> NewSimDevice(const CorePtr& core, const std::shared_ptr<State>& state) {
    // Constructing the device already counts it as connected, before the caller has used it.
    return std::make_shared<SimDevice>(core, state);
}

std::shared_ptr<ble::GattSession> NewSimSession(const CorePtr& core, const std::shared_ptr<State>& state) {
    return std::make_shared<SimSession>(core, state);
}

}  // namespace tarvel::platform::sim
