// The cxcan port listing: both channels of the adapter when one is attached.
#include <string>

#include "driver/cxcan/binding.h"
#include "log/logger.h"
#include "platform/device_list.h"

namespace tarvel::driver::cxcan {

Result<std::map<std::string, std::string>> ListCOMsIn(const std::string& sysfs_root) {
    auto devices = platform::ListDevicesByName(platform::CanAdapterPatterns().cxcan, sysfs_root);
    if (!devices.ok()) return devices.error();
    if (devices->empty()) {
        log::Warn("no cxcan device found");
        return std::map<std::string, std::string>{};
    }
    return std::map<std::string, std::string>{{"CAN1", "CAN1"}, {"CAN2", "CAN2"}};
}

Result<std::map<std::string, std::string>> ListCOMs() { return ListCOMsIn("/sys"); }

}  // namespace tarvel::driver::cxcan
