#include <algorithm>
#include <cstdio>

#include "bluetooth/adapter.h"
#include "log/logger.h"

namespace tarvel::bluetooth {

bool AdvertisementFields::HasServiceUUID(const UUID& uuid) const {
    return std::find(ServiceUUIDs.begin(), ServiceUUIDs.end(), uuid) != ServiceUUIDs.end();
}

namespace {

// A read that failed leaves its field empty; why goes to the log at Debug level.
template <typename T>
bool Read(const Result<T>& read) {
    if (!read) log::Debug("bluetooth: an advertisement field could not be read", {{"err", read.error()}});
    return read.ok();
}

}  // namespace

// Reads that fail leave their field empty or zero (the record at Debug level
// says why); only a service UUID that cannot be read is reported, on standard
// error as the layer always has.
ScanResult ToScanResult(platform::ble::ReceivedEventArgs& args) {
    ScanResult result;
    if (Result<uint64_t> address = args.BluetoothAddress(); Read(address)) {
        result.Address = Address::FromInteger(*address);
    }
    if (Result<int16_t> rssi = args.RawSignalStrengthInDBm(); Read(rssi)) result.RSSI = *rssi;

    Result<std::shared_ptr<platform::ble::Advertisement>> advertisement = args.GetAdvertisement();
    if (!Read(advertisement) || !*advertisement) return result;
    platform::ble::Advertisement& ad = **advertisement;
    AdvertisementFields& fields = result.AdvertisementPayload;

    if (auto sections = ad.ManufacturerData(); Read(sections)) {
        for (platform::ble::ManufacturerDataSection& section : *sections) {
            fields.ManufacturerData.push_back({section.CompanyId, std::move(section.Data)});
        }
    }
    if (Result<uint32_t> count = ad.ServiceUuidCount(); Read(count)) {
        for (uint32_t i = 0; i < *count; ++i) {
            Result<platform::ble::Guid> guid = ad.ServiceUuidAt(i);
            if (!guid) {
                std::fputs("failed to get service UUID\n", stderr);
                continue;
            }
            // Whole: a vendor's 128-bit UUID cut to 16 bits would name an unrelated SIG UUID.
            fields.ServiceUUIDs.push_back(winRTUuidToUuid(*guid));
        }
    }
    if (Result<std::string> name = ad.LocalName(); Read(name)) fields.LocalName = std::move(*name);
    return result;
}

}  // namespace tarvel::bluetooth
