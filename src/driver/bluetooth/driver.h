// The Bluetooth LE link driver: request frames written without response to
// the drive's characteristic 0000abf2-..., answers notified on 0000abf1-...,
// both in service 0000abf0-0000-1000-8000-00805f9b34fb. Frames carry the
// node byte and the checksum, as on RS-232.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"
#include "bluetooth/adapter.h"
#include "driver/bluetooth/param.h"
#include "driver/driver.h"

namespace tarvel::driver::bluetooth {

// How long Receive waits for a notified value.
inline constexpr std::chrono::milliseconds kReceiveWait{2000};
// How long a device the system does not know is looked for before creation fails.
inline constexpr std::chrono::milliseconds kSightingWait{10000};
// How long a sighting wait that ends, or a factory that goes, keeps stopping
// its background scan.
inline constexpr std::chrono::milliseconds kScanStopLimit{5000};
// The smallest PDU that leaves room for a useful piece (PDU - 5 bytes).
inline constexpr uint16_t kMinPduSize = 12;

// Makes Bluetooth LE links over one adapter: enables it on first use and
// owns the background scans of the sighting waits, which it stops and joins
// when it goes.
class DriverFactory {
public:
    explicit DriverFactory(tarvel::bluetooth::Adapter& adapter,
                           std::chrono::milliseconds sighting_wait = kSightingWait);
    ~DriverFactory();

    DriverFactory(const DriverFactory&) = delete;
    DriverFactory& operator=(const DriverFactory&) = delete;

    // Connects and prepares the link; on failure nothing stays connected.
    Result<std::unique_ptr<DriverProto>> NewDriver(const BluetoothParam& param);

    // Scans in the background until `address` is sighted or the sighting
    // wait passes, and stops the scan then; true when it was sighted.
    bool deviceIsReady(const std::string& address);
    bool deviceIsReady(const std::string& address, std::chrono::milliseconds wait);

private:
    void ReapFinishedScans();

    tarvel::bluetooth::Adapter& adapter_;
    const std::chrono::milliseconds sighting_wait_;
    std::once_flag enabled_;

    struct Scan {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex scans_mu_;
    std::condition_variable scans_changed_;
    std::list<Scan> scans_;
};

// A link over the shared adapter.
Result<std::unique_ptr<DriverProto>> NewDriver(const BluetoothParam& param);

// The MAC text parser into an address with isRandom false; logs Error
// "parse mac failed" on failure.
Result<tarvel::bluetooth::Address> toBluetoothAddress(const std::string& text);

}  // namespace tarvel::driver::bluetooth
