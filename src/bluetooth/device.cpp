/*
 * Ends a connection and reports its PDU size, treating null pointers as not connected.
 */
#include "bluetooth/device.h"

namespace tarvel::bluetooth {

Error Device::Disconnect() {
    if (!device && !session) return {};
    // Comes first so that the discovered services are closed before the session and the device.
    if (ctx) ctx->Cancel();
    // Both references go on every way out.
    std::shared_ptr<platform::ble::GattSession> gatt = std::move(session);
    // Moving into locals empties the members before any Close can fail, so a repeated call returns
    // at the top.
    std::shared_ptr<platform::ble::BluetoothLEDevice> le = std::move(device);
    session = nullptr;
    device = nullptr;
    if (gatt) {
        if (Error err = gatt->Close()) return err;
    }
    if (le) {
        if (Error err = le->Close()) return err;
    }
    return {};
}

Result<uint16_t> Device::MaxPduSize() const {
    if (!session) return Error::New("bluetooth: device is not connected");
    return session->MaxPduSize();
}

}  // namespace tarvel::bluetooth
