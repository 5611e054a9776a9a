// The PCAN port listing: one "USB<i>" per PCAN-USB adapter attached.
#include <string>

#include "driver/pcan/binding.h"
#include "platform/device_list.h"

namespace tarvel::driver::pcan {

Result<std::map<std::string, std::string>> ListCOMsIn(const std::string& sysfs_root) {
    auto devices = platform::ListDevicesByName(platform::CanAdapterPatterns().pcan, sysfs_root);
    if (!devices.ok()) return devices.error();
    // Only the count matters: the i-th adapter is channel USB<i>, whatever its name.
    std::map<std::string, std::string> ports;
    for (size_t i = 0; i < devices->size(); ++i) {
        const std::string name = "USB" + std::to_string(i);
        ports.emplace(name, name);
    }
    return ports;
}

Result<std::map<std::string, std::string>> ListCOMs() { return ListCOMsIn("/sys"); }

}  // namespace tarvel::driver::pcan
