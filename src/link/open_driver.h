// One OpenDriver overload per kind of parameter record; newClientFromParam
// picks the overload by the record's kind.
#pragma once

#include <memory>

#include "base/result.h"
#include "driver/driver.h"
#include "link/param.h"

namespace tarvel::link {

Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const Rs232Param& param);
Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::pcan::Config& config);
Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::cxcan::Config& config);
Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const driver::bluetooth::BluetoothParam& param);

}  // namespace tarvel::link
