// The link client's CAN transports: constructors and driver choice.
#include "driver/cxcan/driver.h"
#include "driver/pcan/driver.h"
#include "link/client.h"
#include "link/open_driver.h"

namespace tarvel::link {

Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::pcan::Config& config) {
    return driver::pcan::NewDriver(config);
}

Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::cxcan::Config& config) {
    return driver::cxcan::NewDriver(config);
}

// Neither constructor sets Timeout: the default deadline, bus-error retry off.
Result<std::unique_ptr<Client>> NewPCANClient(uint16_t channel, int64_t baud) {
    driver::pcan::Config config;
    config.Channel = channel;
    config.BaudRate = baud;
    return newClientFromParam(Param{config});
}

Result<std::unique_ptr<Client>> NewCXCANClient(uint32_t devType, uint32_t devIdx, std::string port, int64_t baud) {
    driver::cxcan::Config config;
    config.DeviceType = devType;
    config.DeviceInd = devIdx;
    config.Port = std::move(port);
    config.BaudRate = baud;
    return newClientFromParam(Param{std::move(config)});
}

}  // namespace tarvel::link
