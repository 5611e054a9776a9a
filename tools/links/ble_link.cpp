#include "links/ble_link.h"

#include "api/envelope.h"
#include "api/session.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "variant.h"

#if TARVEL_TOOL_DEMO
#  include "ble/peripheral.h"
#  include "drive.h"
#endif

namespace tarvel::tool {

Envelope OpenBleLink(const std::string& address, int sighting_wait_s) {
    driver::bluetooth::BluetoothParam param{address, std::chrono::seconds(sighting_wait_s)};
    // What a create call of the library would return for it.
    const Error err = api::InstallSession(link::newClientFromParam(link::Param{param}), api::NodeField::kNodeByte);
    return ParseEnvelope(err ? api::jsonErrorStringForResponse(err.Message()) : api::jsonOKString({}, std::nullopt));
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
