#include "links/ble_link.h"

#include <thread>

#include "api/envelope.h"
#include "api/session.h"
#include "bluetooth/adapter.h"
#include "bluetooth/await.h"
#include "driver/bluetooth/driver.h"
#include "interrupt.h"
#include "link/client.h"
#include "variant.h"

#if TARVEL_TOOL_DEMO
#  include "ble/peripheral.h"
#  include "drive.h"
#endif

namespace tarvel::tool {

namespace {

constexpr auto kLook = std::chrono::milliseconds(10);

// What a create call of the library would return for the link.
std::string Open(const std::string& address, int sighting_wait_s) {
    driver::bluetooth::BluetoothParam param{address, std::chrono::seconds(sighting_wait_s)};
    const Error err = api::InstallSession(link::newClientFromParam(link::Param{param}), api::NodeField::kNodeByte);
    return err ? api::jsonErrorStringForResponse(err.Message()) : api::jsonOKString({}, std::nullopt);
}

}  // namespace

Envelope OpenBleLink(const std::string& address, int sighting_wait_s) {
    // The open waits for the stack (the sighting wait, the connect's 30 s and
    // more): on a thread of its own, so that a stop request can end it. The
    // tool then stops the sighting scan and cancels the stack's operations
    // until the open has returned, which each cancel brings about at once.
    std::atomic<bool> done{false};
    std::string result;
    std::thread opening([&] {
        result = Open(address, sighting_wait_s);
        done = true;
    });
    while (!done) {
        if (Interrupted()) {
            IgnoreError(bluetooth::SharedAdapter().StopScan(), "no sighting scan may be running");
            bluetooth::CancelWaitsInProgress();
        }
        std::this_thread::sleep_for(kLook);
    }
    opening.join();
    return ParseEnvelope(result);
}

#if TARVEL_TOOL_DEMO

std::shared_ptr<void> StartSimBle(int node, std::string& address, std::string&) {
    struct SimBle {
        explicit SimBle(int node) : drive(static_cast<uint8_t>(node)) {
            peripheral = std::make_unique<sim::ble::DrivePeripheral>(drive, platform::sim::ProcessPlatform());
        }
        ~SimBle() { peripheral.reset(); }  // before the drive it serves
        sim::Drive drive;
        std::unique_ptr<sim::ble::DrivePeripheral> peripheral;
    };
    address = "01:23:45:67:89:AB";  // the peripheral's default
    return std::make_shared<SimBle>(node);
}

#else

std::shared_ptr<void> StartSimBle(int, std::string&, std::string& error) {
    error = "--sim=ble needs the simulated Bluetooth LE stack of the demo build: run tarvel-demo instead";
    return nullptr;
}

#endif

}  // namespace tarvel::tool
