// The Bluetooth LE platform of the product library on a system with no
// backend of its own (Linux has BlueZ, Windows the Windows Runtime): every
// entry point answers with one clear error, so a Bluetooth LE link fails at
// creation with that text.
#include "platform/ble.h"

namespace tarvel::platform::ble {

namespace {

const Error& NotAvailable() {
    static const Error error = Error::New("Bluetooth LE is not available in this build");
    return error;
}

class UnavailablePlatform final : public Platform {
public:
    Error Initialize() override { return NotAvailable(); }
    Result<std::shared_ptr<AdvertisementWatcher>> NewAdvertisementWatcher() override { return NotAvailable(); }
    Result<AsyncOperationPtr<std::shared_ptr<BluetoothLEDevice>>> FromBluetoothAddressAsync(uint64_t) override {
        return NotAvailable();
    }
    Result<AsyncOperationPtr<std::shared_ptr<GattSession>>> GattSessionFromDeviceIdAsync(const std::string&) override {
        return NotAvailable();
    }
};

}  // namespace

std::shared_ptr<Platform> NewPlatform() { return std::make_shared<UnavailablePlatform>(); }

}  // namespace tarvel::platform::ble
