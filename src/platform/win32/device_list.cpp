/*
 * Lists the names of the devices now present, of every setup class, that match a pattern.
 * ListDevicesByName walks a SetupAPI device set, asks DeviceText for each device's name and
 * returns the matches sorted. Devices that share a name each keep their entry.
 */
#include "platform/device_list.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {
// One registry property of a device as text; empty when it has none.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    wchar_t buffer[512];
    DWORD type = 0;
    DWORD size = 0;
    // The size passed is one character short of the buffer: 1022 of 1024 bytes, so `chars` is at
    // most 511 and the terminator still fits. A longer value makes the call fail and counts as no
    // text.
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), &size) ||
        type != REG_SZ) {
        return {};
    }
    size_t chars = size / sizeof(wchar_t);
    buffer[chars] = L'\0';
    return win32::Narrow(std::wstring_view(buffer));
}
}  // namespace

Result<std::vector<std::string>> ListDevicesByName(std::string_view pattern, const std::string& /*sysfs_root*/) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        return Error::New("list devices: " + win32::SystemErrorText(GetLastError()));
    }
    std::vector<std::string> names;
    SP_DEVINFO_DATA device{};
    // SetupAPI rejects the structure unless its size is set before the first call.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        // Win32_PnPEntity.Name is the friendly name where the device has one.
        std::string name = DeviceText(set, &device, SPDRP_FRIENDLYNAME);
        if (name.empty()) name = DeviceText(set, &device, SPDRP_DEVICEDESC);
        if (!name.empty() && LikeMatch(name, pattern)) names.push_back(std::move(name));
    }
    // Read before the set is destroyed, as that call may overwrite the last error.
    // ERROR_NO_MORE_ITEMS is the normal end; another failure discards the names gathered so far.
    DWORD code = GetLastError();
    SetupDiDestroyDeviceInfoList(set);
    if (code != ERROR_NO_MORE_ITEMS && code != ERROR_SUCCESS) {
        return Error::New("list devices: " + win32::SystemErrorText(code));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const CanAdapterPatternSet& CanAdapterPatterns() {
    static const CanAdapterPatternSet patterns{"PCAN-USB%", "WinUSB%"};
    return patterns;
}

}  // namespace tarvel::platform
