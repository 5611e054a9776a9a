#include "platform/linux/ble_bluez_gatt.h"

#include <utility>

#include "platform/ble_services_result.h"
#include "platform/linux/bluez_operation.h"
#include "platform/linux/bluez_properties.h"

namespace tarvel::platform::bluez {

namespace {

// Used when the core's properties already show that there is nothing to talk to; a call that
// failed gets its status from StatusOf instead.
constexpr ble::CommunicationStatus kUnreachable = 1;
// The ATT MTU before the connection's exchange: what a characteristic without an MTU property has.
constexpr uint16_t kDefaultAttMtu = 23;

template <typename T>
std::shared_ptr<BluezOperation<T>> NewOperation(const BluezCore& core) {
    return NewBluezOperation<T>(core.Completions());
}

// The UUID of a GATT object at `path`.
Result<ble::Guid> GuidOf(const Properties& props, const std::string& path) {
    Result<std::string> text = PropertyReader(props, path).Text("UUID");
    if (!text) return Error::WrapPrefix("bluetooth: ", text.error());
    ble::Guid guid;
    if (!ParseGuid(*text, guid)) return Error::New("bluetooth: BlueZ's UUID of " + path + " is none: " + *text);
    return guid;
}

// A call's outcome as a communication status, with BlueZ's reason when it failed.
template <typename Op>
void CompleteWithStatus(Op& op, const BusError* error) {
    if (error == nullptr) return op.Complete(ble::kCommunicationSuccess);
    op.CompleteWithCause(StatusOf(*error), error->Cause());
}

// ReadValue takes an options dictionary (a{sv}) even when there are no options, so an empty one is
// opened and closed at once. sd-bus reports failure as a negative number, and the first one is
// handed back.
int AppendNoOptions(const SdBusApi& api, sd_bus_message* m) {
    int r = api.sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = api.sd_bus_message_close_container(m);
    return r;
}

// Status and bytes are kept apart: after a failed call Status() itself still succeeds and gives
// the failure's status, while Value() carries the error text.
class ReadResult final : public ble::GattReadResult {
public:
    ReadResult(ble::CommunicationStatus status, Result<std::vector<uint8_t>> value)
        : status_(status), value_(std::move(value)) {}
    Result<ble::CommunicationStatus> Status() override { return status_; }
    Result<std::vector<uint8_t>> Value() override { return value_; }

private:
    ble::CommunicationStatus status_;
    Result<std::vector<uint8_t>> value_;
};

class BluezCharacteristic final : public ble::GattCharacteristic {
public:
    BluezCharacteristic(std::shared_ptr<BluezCore> core, std::string path, ble::Guid guid, uint32_t properties)
        : core_(std::move(core)),
          path_(std::move(path)),
          guid_(guid),
          properties_(properties),
          state_(std::make_shared<CharacteristicState>()) {}
    // The path alone does not identify the subscriber: each GetCharacteristicsAsync makes new
    // objects for the same paths, so the address of the state goes along.
    ~BluezCharacteristic() override { core_->Unsubscribe(path_, state_.get()); }

    // Make characteristics through here, not with the constructor: state_->self can only be set
    // once make_shared has returned the owning pointer.
    static std::shared_ptr<BluezCharacteristic> New(std::shared_ptr<BluezCore> core, std::string path, ble::Guid guid,
                                                    uint32_t properties) {
        auto c = std::make_shared<BluezCharacteristic>(std::move(core), std::move(path), guid, properties);
        c->state_->self = c;
        return c;
    }

    Result<ble::Guid> Uuid() override { return guid_; }
    Result<uint32_t> CharacteristicProperties() override { return properties_; }

    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteValueWithOptionAsync(
        std::vector<uint8_t> value, ble::WriteOption option) override {
        auto op = NewOperation<ble::CommunicationStatus>(*core_);
        const char* type = option == ble::WriteOption::WriteWithoutResponse ? "command" : "request";
        BluezCore* core = core_.get();
        Error err = core_->Post([core, op, path = path_, value = std::move(value), type] {
            auto append = [&value, type](const SdBusApi& api, sd_bus_message* m) {
                int r = api.sd_bus_message_append_array(m, 'y', value.data(), value.size());
                if (r >= 0) r = api.sd_bus_message_open_container(m, 'a', "{sv}");
                if (r >= 0) r = api.sd_bus_message_open_container(m, 'e', "sv");
                if (r >= 0) r = api.sd_bus_message_append_basic(m, 's', "type");
                if (r >= 0) r = api.sd_bus_message_open_container(m, 'v', "s");
                if (r >= 0) r = api.sd_bus_message_append_basic(m, 's', type);
                for (int i = 0; i < 3 && r >= 0; ++i) r = api.sd_bus_message_close_container(m);
                return r;
            };
            core->Bus().Call(kBluez, path, kGattCharacteristic1, "WriteValue", append, core->Timings().gatt_call,
                             [op](sd_bus_message*, const BusError* error) { CompleteWithStatus(*op, error); });
        });
        if (err) return err;
        return ble::AsyncOperationPtr<ble::CommunicationStatus>(op);
    }

    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>> ReadValueAsync(ble::CacheMode) override {
        auto op = NewOperation<std::shared_ptr<ble::GattReadResult>>(*core_);
        BluezCore* core = core_.get();
        Error err = core_->Post([core, op, path = path_] {
            core->Bus().Call(kBluez, path, kGattCharacteristic1, "ReadValue", AppendNoOptions, core->Timings().gatt_call,
                             [core, op](sd_bus_message* reply, const BusError* error) {
                                 if (error) {
                                     op->Complete(std::shared_ptr<ble::GattReadResult>(
                                         std::make_shared<ReadResult>(StatusOf(*error), Failed("read", *error))));
                                     return;
                                 }
                                 Result<BusValue> value = ReadValue(core->Bus().Api(), reply);
                                 Result<std::vector<uint8_t>> bytes =
                                     value && value->IsBytes()
                                         ? Result<std::vector<uint8_t>>(value->bytes)
                                         : Error::New("bluetooth: BlueZ answered ReadValue with " +
                                                      (value ? SignatureOf(*value) : value.error().Message()) +
                                                      ", not ay");
                                 op->Complete(std::shared_ptr<ble::GattReadResult>(
                                     std::make_shared<ReadResult>(ble::kCommunicationSuccess, std::move(bytes))));
                             });
        });
        if (err) return err;
        return ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>(op);
    }

    // BlueZ writes the descriptor itself: StartNotify picks notify or
    // indicate by the characteristic's flags; StopNotify ends our session.
    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        ble::DescriptorValue value) override {
        auto op = NewOperation<ble::CommunicationStatus>(*core_);
        const bool start = value != ble::DescriptorValue::None;
        BluezCore* core = core_.get();
        Error err = core_->Post([core, op, path = path_, start] {
            core->Bus().Call(kBluez, path, kGattCharacteristic1, start ? "StartNotify" : "StopNotify", nullptr,
                             core->Timings().gatt_call, [op, start](sd_bus_message*, const BusError* error) {
                                 // A session of ours that is already on is what was asked for.
                                 if (start && error && error->Is("InProgress")) error = nullptr;
                                 CompleteWithStatus(*op, error);
                             });
        });
        if (err) return err;
        return ble::AsyncOperationPtr<ble::CommunicationStatus>(op);
    }

    // The first handler subscribes the path at the core and later ones share that subscription.
    // With two handlers added there is one Subscribe; removing one changes nothing at the core,
    // removing the other unsubscribes.
    Result<ble::EventToken> AddValueChanged(ValueChangedHandler handler) override {
        const ble::EventToken token = core_->NextToken();
        bool first = false;
        {
            std::lock_guard lock(state_->mu);
            first = state_->handlers.empty();
            state_->handlers.emplace(token, std::move(handler));
        }
        // Called after the block has dropped state_->mu, so the lock is not held while the core
        // works.
        if (first) core_->Subscribe(path_, state_);
        return token;
    }

    Error RemoveValueChanged(ble::EventToken token) override {
        bool last = false;
        {
            std::lock_guard lock(state_->mu);
            // An unknown token returns before `last` is worked out; otherwise removing a token
            // twice would find the map empty and unsubscribe again.
            if (state_->handlers.erase(token) == 0) return Error::New("bluetooth: no such handler");
            last = state_->handlers.empty();
        }
        if (last) core_->Unsubscribe(path_, state_.get());
        return {};
    }

private:
    std::shared_ptr<BluezCore> core_;
    const std::string path_;
    const ble::Guid guid_;
    const uint32_t properties_;
    std::shared_ptr<CharacteristicState> state_;
};

// For a service that is gone both parts tell of it: the status is unreachable and the list is an
// error, not an empty list.
class CharacteristicsResult final : public ble::GattCharacteristicsResult {
public:
    CharacteristicsResult(ble::CommunicationStatus status,
                          Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> list)
        : status_(status), list_(std::move(list)) {}
    Result<ble::CommunicationStatus> Status() override { return status_; }
    Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> Characteristics() override { return list_; }

private:
    ble::CommunicationStatus status_;
    Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> list_;
};

class BluezService final : public ble::GattDeviceService {
public:
    BluezService(std::shared_ptr<BluezCore> core, std::string path, ble::Guid guid)
        : core_(std::move(core)), path_(std::move(path)), guid_(guid) {}

    Result<ble::Guid> Uuid() override { return guid_; }

    // BlueZ has read them from the device when it resolved the services.
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattCharacteristicsResult>>> GetCharacteristicsAsync(
        ble::CacheMode) override {
        auto op = NewOperation<std::shared_ptr<ble::GattCharacteristicsResult>>(*core_);
        std::shared_ptr<BluezCore> shared = core_;
        Error err = core_->Post([shared, op, path = path_] {
            BluezCore& core = *shared;
            if (!core.PropertiesOf(path, kGattService1)) {
                op->Complete(std::shared_ptr<ble::GattCharacteristicsResult>(std::make_shared<CharacteristicsResult>(
                    kUnreachable, Error::New("bluetooth: the service is gone (" + path + ")"))));
                return;
            }
            std::vector<std::shared_ptr<ble::GattCharacteristic>> list;
            for (const std::string& c : core.Children(path, kGattCharacteristic1)) {
                const Properties& props = *core.PropertiesOf(c, kGattCharacteristic1);
                Result<ble::Guid> guid = GuidOf(props, c);
                Result<std::vector<std::string>> flags = PropertyReader(props, c).Texts("Flags");
                if (!guid || !flags) {
                    return op->Complete(guid ? Error::WrapPrefix("bluetooth: ", flags.error()) : guid.error());
                }
                list.push_back(BluezCharacteristic::New(shared, c, *guid, PropertiesOfFlags(*flags)));
            }
            op->Complete(std::shared_ptr<ble::GattCharacteristicsResult>(
                std::make_shared<CharacteristicsResult>(ble::kCommunicationSuccess, std::move(list))));
        });
        if (err) return err;
        return ble::AsyncOperationPtr<std::shared_ptr<ble::GattCharacteristicsResult>>(op);
    }

    // A handle only: nothing to release at BlueZ.
    Error Close() override { return {}; }

private:
    std::shared_ptr<BluezCore> core_;
    const std::string path_;
    const ble::Guid guid_;
};

class BluezDevice final : public ble::BluetoothLEDevice {
public:
    BluezDevice(std::shared_ptr<BluezCore> core, std::string path) : core_(std::move(core)), path_(std::move(path)) {}

    Result<std::string> BluetoothDeviceId() override { return path_; }

    // The services BlueZ resolved on connecting, read from the device then
    // (a device not connected and resolved is unreachable).
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattDeviceServicesResult>>> GetGattServicesAsync(
        ble::CacheMode) override {
        auto op = NewOperation<std::shared_ptr<ble::GattDeviceServicesResult>>(*core_);
        std::shared_ptr<BluezCore> shared = core_;
        Error err = core_->Post([shared, op, path = path_] {
            BluezCore& core = *shared;
            const Properties* device = core.PropertiesOf(path, kDevice1);
            std::vector<std::shared_ptr<ble::GattDeviceService>> list;
            Result<bool> connected = device ? PropertyReader(*device, path).Bool("Connected") : false;
            Result<bool> resolved = device ? PropertyReader(*device, path).Bool("ServicesResolved") : false;
            if (!connected || !resolved) {
                return op->Complete(Error::WrapPrefix("bluetooth: ", connected ? resolved.error() : connected.error()));
            }
            if (!*connected || !*resolved) {
                op->CompleteWithCause(std::shared_ptr<ble::GattDeviceServicesResult>(
                                          std::make_shared<ble::ServicesResult>(kUnreachable, std::move(list))),
                                      Error::New("bluetooth: " + path + " is not connected with its services resolved"));
                return;
            }
            for (const std::string& s : core.Children(path, kGattService1)) {
                Result<ble::Guid> guid = GuidOf(*core.PropertiesOf(s, kGattService1), s);
                if (!guid) return op->Complete(guid.error());
                list.push_back(std::make_shared<BluezService>(shared, s, *guid));
            }
            op->Complete(std::shared_ptr<ble::GattDeviceServicesResult>(
                std::make_shared<ble::ServicesResult>(ble::kCommunicationSuccess, std::move(list))));
        });
        if (err) return err;
        return ble::AsyncOperationPtr<std::shared_ptr<ble::GattDeviceServicesResult>>(op);
    }

    // A handle only: the connection belongs to the session.
    Error Close() override { return {}; }

private:
    std::shared_ptr<BluezCore> core_;
    const std::string path_;
};

// Device1.Disconnect, answered once the link is down (or a connection
// attempt cancelled); a device that is no longer connected, or gone, counts
// as disconnected.
void Disconnect(BluezCore& core, const std::string& path, std::function<void(Error)> done) {
    core.Bus().Call(kBluez, path, kDevice1, "Disconnect", nullptr, core.Timings().gatt_call,
                    [&core, path, done](sd_bus_message*, const BusError* error) {
                        if (!error || error->Is("NotConnected") ||
                            error->name == "org.freedesktop.DBus.Error.UnknownObject") {
                            core.MarkDisconnected(path);
                            return done({});
                        }
                        done(Failed("disconnect", *error));
                    });
}

// The connection to one device: made by ConnectSession, ended by Close or
// when the last reference goes.
class BluezSession final : public ble::GattSession {
public:
    BluezSession(std::shared_ptr<BluezCore> core, std::string path) : core_(std::move(core)), path_(std::move(path)) {}
    ~BluezSession() override {
        // Shares the flag with Close, so one session asks for at most one disconnect. A destructor
        // has no one to report to: it posts the request without waiting and drops the outcome.
        if (closed_.exchange(true)) return;
        BluezCore* core = core_.get();
        core_->PostIfConnected([core, path = path_] { Disconnect(*core, path, [](Error) {}); });
    }

    // The ATT MTU BlueZ exchanged with the device, as its characteristics show it.
    Result<uint16_t> MaxPduSize() override {
        return core_->OnBus<uint16_t>([core = core_.get(), path = path_]() -> Result<uint16_t> {
            const Properties* device = core->PropertiesOf(path, kDevice1);
            Result<bool> connected = device ? PropertyReader(*device, path).Bool("Connected") : false;
            if (!connected) return Error::WrapPrefix("bluetooth: ", connected.error());
            if (!*connected) return Error::New("bluetooth: the device is not connected");
            // BlueZ has the property from 5.62 on, while connected; before, the default is what is known.
            for (const std::string& service : core->Children(path, kGattService1)) {
                for (const std::string& c : core->Children(service, kGattCharacteristic1)) {
                    Result<std::optional<int64_t>> mtu =
                        PropertyReader(*core->PropertiesOf(c, kGattCharacteristic1), c).Integer("MTU", 'q');
                    if (!mtu) return Error::WrapPrefix("bluetooth: ", mtu.error());
                    if (*mtu) return static_cast<uint16_t>(**mtu);
                }
            }
            return kDefaultAttMtu;
        });
    }

    // BlueZ keeps a connection up until it is disconnected.
    Error SetMaintainConnection(bool) override { return {}; }

    Error Close() override {
        if (closed_.exchange(true)) return {};
        return core_
            ->OnBusAsync<bool>(
                [core = core_.get(), path = path_](std::function<void(Result<bool>)> done) {
                    Disconnect(*core, path, [done](Error err) {
                        if (err) return done(err);
                        done(true);
                    });
                },
                core_->Timings().gatt_call + std::chrono::seconds(1))
            .error();
    }

private:
    std::shared_ptr<BluezCore> core_;
    const std::string path_;
    std::atomic<bool> closed_{false};
};

}  // namespace

// Combines the bits of the flag names BlueZ lists; names not in the table add nothing and repeated
// ones change nothing. "authenticated-signed-writes" with "reliable-write" gives 0x40 | 0x100 =
// 0x140, and an empty list gives 0.
uint32_t PropertiesOfFlags(const std::vector<std::string>& flags) {
    static const std::pair<const char*, uint32_t> kBits[] = {
        {"broadcast", ble::kPropertyBroadcast},
        {"read", ble::kPropertyRead},
        {"write-without-response", ble::kPropertyWriteWithoutResponse},
        {"write", ble::kPropertyWrite},
        {"notify", ble::kPropertyNotify},
        {"indicate", ble::kPropertyIndicate},
        {"authenticated-signed-writes", 0x40},
        {"extended-properties", 0x80},
        {"reliable-write", 0x100},
        {"writable-auxiliaries", 0x200},
    };
    uint32_t bits = 0;
    for (const std::string& flag : flags) {
        for (const auto& [name, bit] : kBits) {
            if (flag == name) bits |= bit;
        }
    }
    return bits;
}

// Makes the handle without checking that BlueZ has such a device; FromBluetoothAddressAsync does
// that before it calls here.
std::shared_ptr<ble::BluetoothLEDevice> NewDevice(std::shared_ptr<BluezCore> core, std::string path) {
    return std::make_shared<BluezDevice>(std::move(core), std::move(path));
}

namespace {

using SessionOperation = BluezOperation<std::shared_ptr<ble::GattSession>>;

// Device1.Connect, then the wait for the services.
void Connect(const std::shared_ptr<BluezCore>& core, const std::shared_ptr<SessionOperation>& op,
             const std::string& path) {
    const std::chrono::milliseconds limit = core->Timings().connect_call;
    core->Bus().Call(
        kBluez, path, kDevice1, "Connect", nullptr, limit,
        [core, op, path, limit](sd_bus_message*, const BusError* error) {
            if (error && error->IsTimeout()) {
                // BlueZ's attempt goes on unless it is cancelled, which Disconnect does.
                const std::string text = "bluetooth: connect failed: no answer within " +
                                         std::to_string(limit.count() / 1000) + " s (" + error->name + ")";
                Disconnect(*core, path, [op, text](Error err) {
                    if (err) return op->Complete(Error::New(text + "; cancelling the attempt failed: " + err.Message()));
                    op->Complete(Error::New(text + "; the connection attempt was cancelled"));
                });
                return;
            }
            if (error && !error->Is("AlreadyConnected")) return op->Complete(Failed("connect", *error));
            core->WhenResolved(path, [core, op, path](Error err) {
                if (err) {
                    // Connected but unusable: the failure is reported once nothing is connected.
                    if (!core->PropertiesOf(path, kDevice1)) return op->Complete(err);
                    Disconnect(*core, path, [op, err](Error) { op->Complete(err); });
                    return;
                }
                op->Complete(std::shared_ptr<ble::GattSession>(std::make_shared<BluezSession>(core, path)));
            });
        });
}

}  // namespace

Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>> ConnectSession(std::shared_ptr<BluezCore> core,
                                                                                 const std::string& path) {
    auto op = NewOperation<std::shared_ptr<ble::GattSession>>(*core);
    // Canceled while it runs: BlueZ's connection attempt ends with it.
    op->OnCancel([weak = std::weak_ptr<BluezCore>(core), path] {
        std::shared_ptr<BluezCore> c = weak.lock();
        if (c) c->PostIfConnected([raw = c.get(), path] { Disconnect(*raw, path, [](Error) {}); });
    });
    Error err = core->Post([core, op, path] {
        // A device that expired since it was looked up is looked for again.
        core->LookUp(path, [core, op, path](bool found) {
            if (!found) return op->Complete(Error::New("bluetooth: connect failed: the device is gone (" + path + ")"));
            Connect(core, op, path);
        });
    });
    if (err) return err;
    return ble::AsyncOperationPtr<std::shared_ptr<ble::GattSession>>(op);
}

}  // namespace tarvel::platform::bluez
