// The Bluetooth LE adapter: scanning for advertisements, connecting to a
// device by its address. One process-wide instance, SharedAdapter(), serves
// the link driver; tests make their own over a platform of their choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "bluetooth/address.h"
#include "bluetooth/device.h"
#include "bluetooth/uuid.h"
#include "platform/ble.h"

namespace tarvel::bluetooth {

inline constexpr size_t kScanWorkers = 10;

struct ManufacturerDataElement {
    uint16_t CompanyID = 0;
    std::vector<uint8_t> Data;
};

struct ServiceDataElement {
    bluetooth::UUID UUID;
    std::vector<uint8_t> Data;
};

struct AdvertisementFields {
    std::string LocalName;
    // Each advertised service UUID, whole (a 16-bit one on the base UUID).
    std::vector<UUID> ServiceUUIDs;
    std::vector<ManufacturerDataElement> ManufacturerData;
    std::vector<ServiceDataElement> ServiceData;  // never filled on this platform

    bool HasServiceUUID(const UUID& uuid) const;
};

// One received advertisement.
struct ScanResult {
    bluetooth::Address Address;  // isRandom always false
    int16_t RSSI = 0;            // raw, dBm
    AdvertisementFields AdvertisementPayload;
};

// Timing wishes for a connection; this platform ignores them.
struct ConnectionParams {
    std::chrono::milliseconds ConnectionTimeout{0};
    std::chrono::microseconds MinInterval{0};
    std::chrono::microseconds MaxInterval{0};
};

class Adapter {
public:
    using ScanCallback = std::function<void(Adapter&, const ScanResult&)>;

    explicit Adapter(std::shared_ptr<platform::ble::Platform> platform);

    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // Prepares the platform for the calling thread; once per process, first.
    Error Enable();

    // Scans (active mode) until the watcher stops, calling `callback` for
    // every advertisement on up to 10 pool workers at once. Returns after the
    // last callback has returned: success after StopScan, the stop error when
    // the platform stopped the watcher. A second Scan while one runs fails at
    // once with "bluetooth: a scan is already in progress".
    Error Scan(ScanCallback callback);
    // Asks the running scan to end; may be called from a scan callback. Does
    // nothing when no scan runs.
    Error StopScan();

    // A connected Device, the platform keeping the connection up. An address
    // the platform does not know fails with "device with the given address
    // was not found"; after any failure nothing is connected.
    Result<Device> Connect(const bluetooth::Address& address, const ConnectionParams& params);

private:
    std::shared_ptr<platform::ble::Platform> platform_;
    std::mutex watcher_mu_;
    std::shared_ptr<platform::ble::AdvertisementWatcher> watcher_;  // present exactly while Scan runs
};

// The process-wide adapter over the platform the library was built with.
Adapter& SharedAdapter();

// The advertisement of a received event as a ScanResult.
ScanResult ToScanResult(platform::ble::ReceivedEventArgs& args);

}  // namespace tarvel::bluetooth
