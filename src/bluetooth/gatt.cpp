#include "bluetooth/gatt.h"

#include <algorithm>
#include <string>

#include "bluetooth/await.h"
#include "bluetooth/errors.h"

namespace tarvel::bluetooth {

namespace ble = platform::ble;

namespace {

// An empty list means no filter, so everything found is kept.
bool Kept(const std::vector<UUID>& keep, const UUID& uuid) {
    return keep.empty() || std::find(keep.begin(), keep.end(), uuid) != keep.end();
}

}  // namespace

Result<std::vector<DeviceService>> Device::DiscoverServices(const std::vector<UUID>& keep) const {
    if (!device) return Error::New("bluetooth: device is not connected");
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattDeviceServicesResult>>> op =
        device->GetGattServicesAsync(ble::CacheMode::Uncached);
    if (!op) return op.error();
    if (Error err = awaitAsyncOperation(**op)) return err;
    Result<std::shared_ptr<ble::GattDeviceServicesResult>> result = (*op)->GetResults();
    if (!result) return result.error();
    if (!*result) return Error::New("could not retrieve device services: no result");
    Result<ble::CommunicationStatus> status = (*result)->Status();
    if (!status) return status.error();
    if (*status != ble::kCommunicationSuccess) {
        Error err =
            Error::New("could not retrieve device services, operation failed with code " + std::to_string(*status));
        LogFailure(err.Message(), *status, (*op)->ErrorCause());
        return err;
    }
    Result<std::vector<std::shared_ptr<ble::GattDeviceService>>> services = (*result)->Services();
    if (!services) return services.error();

    std::vector<DeviceService> found;
    for (std::shared_ptr<ble::GattDeviceService>& service : *services) {
        Result<ble::Guid> guid = service->Uuid();
        if (!guid) return guid.error();
        const UUID uuid = winRTUuidToUuid(*guid);
        if (!Kept(keep, uuid)) continue;  // released here: nothing keeps it
        // Closed when the connection ends.
        if (ctx) {
            ctx->OnCancel([service] { IgnoreError(service->Close(), "the connection is ending; no caller waits"); });
        }
        found.push_back(DeviceService{uuid, service, *this});
    }
    return found;
}

Result<std::vector<DeviceCharacteristic>> DeviceService::DiscoverCharacteristics(
    const std::vector<bluetooth::UUID>& keep) const {
    if (!service) return Error::New("bluetooth: service is not open");
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattCharacteristicsResult>>> op =
        service->GetCharacteristicsAsync(ble::CacheMode::Uncached);
    if (!op) return op.error();
    if (Error err = awaitAsyncOperation(**op)) return err;
    Result<std::shared_ptr<ble::GattCharacteristicsResult>> result = (*op)->GetResults();
    if (!result) return result.error();
    if (!*result) return Error::New("could not retrieve characteristics: no result");
    // The list is asked for first and the status only consulted when that fails, the reverse of
    // the order used for services.
    Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> characteristics = (*result)->Characteristics();
    if (!characteristics) {
        // A failed discovery carries no list; its status says why, as for services.
        Result<ble::CommunicationStatus> status = (*result)->Status();
        // If the status cannot be read, or claims success, it explains nothing and the error from
        // fetching the list is returned instead.
        if (status && *status != ble::kCommunicationSuccess) {
            return Error::New("could not retrieve characteristics, operation failed with code " +
                              std::to_string(*status));
        }
        return characteristics.error();
    }

    std::vector<DeviceCharacteristic> found;
    for (std::shared_ptr<ble::GattCharacteristic>& characteristic : *characteristics) {
        Result<ble::Guid> guid = characteristic->Uuid();
        if (!guid) return guid.error();
        Result<uint32_t> properties = characteristic->CharacteristicProperties();
        if (!properties) return properties.error();
        const bluetooth::UUID uuid = winRTUuidToUuid(*guid);
        if (!Kept(keep, uuid)) continue;
        // The service copied here carries its Device, so a characteristic alone keeps the whole
        // chain of platform objects referenced.
        found.push_back(DeviceCharacteristic{uuid, characteristic, *properties, *this});
    }
    return found;
}

Result<size_t> DeviceCharacteristic::Write(std::span<const uint8_t> data) const {
    if ((properties & ble::kPropertyWrite) == 0) return Errors().WriteNotSupported;
    return WriteWithOption(data, ble::WriteOption::WriteWithResponse);
}

Result<size_t> DeviceCharacteristic::WriteWithoutResponse(std::span<const uint8_t> data) const {
    if ((properties & ble::kPropertyWriteWithoutResponse) == 0) return Errors().WriteWithoutResponseNotSupported;
    return WriteWithOption(data, ble::WriteOption::WriteWithoutResponse);
}

Result<size_t> DeviceCharacteristic::WriteWithOption(std::span<const uint8_t> data, ble::WriteOption option) const {
    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> op =
        characteristic->WriteValueWithOptionAsync(std::vector<uint8_t>(data.begin(), data.end()), option);
    if (!op) return op.error();
    if (Error err = awaitAsyncOperation(**op)) return err;
    Result<ble::CommunicationStatus> status = (*op)->GetResults();
    if (!status) return status.error();
    if (*status != ble::kCommunicationSuccess) {
        LogFailure(Errors().WriteFailed.Message(), *status, (*op)->ErrorCause());
        return Errors().WriteFailed;
    }
    return data.size();
}

Result<size_t> DeviceCharacteristic::Read(std::span<uint8_t> buffer) const {
    if ((properties & ble::kPropertyRead) == 0) return Errors().ReadNotSupported;
    Result<ble::AsyncOperationPtr<std::shared_ptr<ble::GattReadResult>>> op =
        characteristic->ReadValueAsync(ble::CacheMode::Uncached);
    if (!op) return op.error();
    if (Error err = awaitAsyncOperation(**op)) return err;
    Result<std::shared_ptr<ble::GattReadResult>> result = (*op)->GetResults();
    if (!result) return result.error();
    if (!*result) return Error::New("bluetooth: read returned no result");
    // The result's own status is not read; a failed read has no value to copy.
    Result<std::vector<uint8_t>> value = (*result)->Value();
    if (!value) return value.error();
    // A 20-byte value read into an 8-byte buffer copies 8 bytes and returns 20. A result above the
    // buffer's size therefore tells the caller that the value was cut, and an empty buffer just
    // yields the length.
    const size_t n = std::min(buffer.size(), value->size());
    std::copy_n(value->begin(), n, buffer.begin());
    return value->size();
}

Error DeviceCharacteristic::EnableNotifications(Callback callback) const {
    // Tested first, so a characteristic with both bits set gets notifications.
    if (properties & ble::kPropertyNotify)
        return EnableNotificationsWithMode(kNotificationModeNotify, std::move(callback));
    if (properties & ble::kPropertyIndicate) {
        return EnableNotificationsWithMode(kNotificationModeIndicate, std::move(callback));
    }
    return Errors().NotifyOrIndicateNotSupported;
}

Error DeviceCharacteristic::EnableNotificationsWithMode(uint32_t mode, Callback callback) const {
    ble::DescriptorValue descriptor;
    if (mode == kNotificationModeIndicate) {
        if ((properties & ble::kPropertyIndicate) == 0) return Errors().IndicateNotSupported;
        descriptor = ble::DescriptorValue::Indicate;
    } else if (mode == kNotificationModeNotify) {
        if ((properties & ble::kPropertyNotify) == 0) return Errors().NotifyNotSupported;
        descriptor = ble::DescriptorValue::Notify;
    } else {
        return Errors().InvalidNotificationMode;
    }

    Result<ble::EventToken> token = characteristic->AddValueChanged(
        [callback = std::move(callback)](ble::GattCharacteristic&, ble::ValueChangedEventArgs& args) {
            Result<std::vector<uint8_t>> value = args.CharacteristicValue();
            if (!value) return;  // dropped without a report
            callback(std::move(value).value());
        });
    if (!token) return token.error();

    // The handler stays for the life of the platform's object once the
    // descriptor is written; a failed attempt takes it away again, so that a
    // retry does not deliver every value twice.
    auto fail = [&](Error err) {
        IgnoreError(characteristic->RemoveValueChanged(*token), "the failure being reported is err");
        return err;
    };
    Result<ble::AsyncOperationPtr<ble::CommunicationStatus>> op =
        characteristic->WriteClientCharacteristicConfigurationDescriptorAsync(descriptor);
    if (!op) return fail(op.error());
    if (Error err = awaitAsyncOperation(**op)) return fail(err);
    Result<ble::CommunicationStatus> status = (*op)->GetResults();
    if (!status) return fail(status.error());
    if (*status != ble::kCommunicationSuccess) {
        LogFailure(Errors().EnableNotificationsFailed.Message(), *status, (*op)->ErrorCause());
        return fail(Errors().EnableNotificationsFailed);
    }
    return {};
}

}  // namespace tarvel::bluetooth
