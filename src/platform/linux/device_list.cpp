/*
 * Finds attached USB devices by product name, reading sysfs rather than opening the devices. Each
 * directory entry with a readable, non-empty product line is tested against the caller's pattern,
 * and the matching names come back sorted. The pattern set below is fixed and separate from the
 * scan, which takes one pattern per call.
 */
#include "platform/device_list.h"
#include "platform/posix/descriptors.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarvel::platform {

Result<std::vector<std::string>> ListDevicesByName(std::string_view pattern, const std::string& sysfs_root) {
    namespace fs = std::filesystem;
    const fs::path devices = fs::path(sysfs_root) / "bus" / "usb" / "devices";
    std::error_code ec;
    if (!fs::exists(devices, ec)) return std::vector<std::string>{};  // no USB on this machine
    std::vector<std::string> names;
    fs::directory_iterator it(devices, ec);
    if (ec) return Error::New("list USB devices in " + devices.string() + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Error::New("list USB devices in " + devices.string() + ": " + ec.message());
        // Interfaces (entries like "1-1:1.0") have no product file; devices do.
        const fs::path product = it->path() / "product";
        // A missing product file counts as "not regular" here, so the entry is skipped and the
        // listing goes on.
        if (!fs::is_regular_file(product, ec)) continue;
        std::string name = posix::ReadFirstLine(product);
        if (!name.empty() && LikeMatch(name, pattern)) names.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting makes the result repeatable; two devices with the
    // same product name stay as two entries.
    std::sort(names.begin(), names.end());
    return names;
}

const CanAdapterPatternSet& CanAdapterPatterns() {
    static const CanAdapterPatternSet patterns{"PCAN-USB%", "%USBCAN%"};
    return patterns;
}

}  // namespace tarvel::platform
