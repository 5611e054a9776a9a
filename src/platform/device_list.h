// The names of the devices present, selected by a name pattern, for the CAN
// adapters' port listings.
//
// Patterns follow SQL LIKE as WMI's Win32_PnPEntity queries use it: '%' stands
// for any run of characters, '_' for one character, letters match in either
// case; "PCAN-USB%" selects names that begin with "PCAN-USB".
//
// Windows: the names of the present Plug and Play devices, read through
// SetupAPI as Win32_PnPEntity.Name gives them (the friendly name, else the
// device description).
// Linux: the product names of the attached USB devices as the kernel lists them
// in sysfs (<sysfs_root>/bus/usb/devices/*/product, a USB device's product
// string descriptor). There is no driver name there, so the patterns differ
// from Windows where Windows matches on the driver (see CanAdapterPatterns).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvel::platform {

// True when `name` matches the LIKE `pattern`.
bool LikeMatch(std::string_view name, std::string_view pattern);

// The names of the present devices that match `pattern`, sorted. `sysfs_root`
// is where POSIX reads sysfs ("/sys"; tests point it at a tree of their own);
// Windows does not use it. No device is no error.
Result<std::vector<std::string>> ListDevicesByName(std::string_view pattern, const std::string& sysfs_root = "/sys");

// The name patterns of the two CAN adapters on this system.
// Windows: "PCAN-USB%" (PEAK's PCAN-USB adapters by their device names) and
// "WinUSB%" (the cxcan adapter shows up as a generic WinUSB device).
// Linux: "PCAN-USB%" (the product strings of PEAK's adapters begin so: "PCAN-USB",
// "PCAN-USB FD", "PCAN-USB Pro FD") and "%USBCAN%" (the VCI adapters name their
// product after the USBCAN family, for example "USBCAN-II"; Linux knows no
// WinUSB driver to go by).
struct CanAdapterPatternSet {
    const char* pcan;
    const char* cxcan;
};
const CanAdapterPatternSet& CanAdapterPatterns();

}  // namespace tarvel::platform
