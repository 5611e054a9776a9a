#include <algorithm>
#include <cstdio>

#include "bluetooth/adapter.h"

namespace tarvel::bluetooth {

bool AdvertisementFields::HasServiceUUID(const UUID& uuid) const {
    return std::find(ServiceUUIDs.begin(), ServiceUUIDs.end(), uuid) != ServiceUUIDs.end();
}

// Reads that fail leave their field empty or zero; only a service UUID that
// cannot be read is reported, on standard error as the layer always has.
ScanResult ToScanResult(platform::ble::ReceivedEventArgs& args) {
    ScanResult result;
    if (Result<uint64_t> address = args.BluetoothAddress()) result.Address = Address::FromInteger(*address);
    if (Result<int16_t> rssi = args.RawSignalStrengthInDBm()) result.RSSI = *rssi;

    Result<std::shared_ptr<platform::ble::Advertisement>> advertisement = args.GetAdvertisement();
    if (!advertisement || !*advertisement) return result;
    platform::ble::Advertisement& ad = **advertisement;
    AdvertisementFields& fields = result.AdvertisementPayload;

    if (auto sections = ad.ManufacturerData()) {
        for (platform::ble::ManufacturerDataSection& section : *sections) {
            fields.ManufacturerData.push_back({section.CompanyId, std::move(section.Data)});
        }
    }
    if (Result<uint32_t> count = ad.ServiceUuidCount()) {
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
    if (Result<std::string> name = ad.LocalName()) fields.LocalName = std::move(*name);
    return result;
}

}  // namespace tarvel::bluetooth
