// The Bluetooth LE record's place in the link client's choice of driver. No
// constructor is offered to the host API; newClientFromParam takes the record.
#include "driver/bluetooth/driver.h"
#include "link/open_driver.h"

namespace tarvel::link {

Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::bluetooth::BluetoothParam& param) {
    return driver::bluetooth::NewDriver(param);
}

}  // namespace tarvel::link
