// The parameter records that choose a link driver.
//
// A transport joins the choice by adding its record to Param and declaring
// an overload of OpenDriver for it (see link/open_driver.h).
#pragma once

#include <variant>

#include "driver/bluetooth/param.h"
#include "driver/cxcan/types.h"
#include "driver/pcan/types.h"
#include "driver/rs232/driver.h"

namespace tarvel::link {

using driver::rs232::Rs232Param;

// monostate stands for an absent record.
using Param = std::variant<std::monostate, Rs232Param, driver::pcan::Config, driver::cxcan::Config,
                           driver::bluetooth::BluetoothParam>;

}  // namespace tarvel::link
