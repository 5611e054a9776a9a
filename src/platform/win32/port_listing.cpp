// Serial-port listing through SetupAPI: the present devices of the Ports
// class, by the port name their device key records.
#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "platform/serial_port.h"
#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {

// Failures other than the fixed ones carry the system's text.
Error WinError(DWORD code) { return Error::New(win32::SystemErrorText(code)); }

// GUID_DEVCLASS_PORTS, the setup class of serial and parallel ports.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& info) {
    HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[256] = {};
    DWORD type = 0;
    DWORD size = sizeof name - sizeof name[0];  // room for the terminator the value may lack
    LSTATUS status = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    return win32::Narrow(std::wstring_view(name));
}

std::string FriendlyName(HDEVINFO set, SP_DEVINFO_DATA& info) {
    DWORD needed = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::vector<wchar_t> name(needed / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type,
                                             reinterpret_cast<BYTE*>(name.data()),
                                             static_cast<DWORD>((name.size() - 1) * sizeof(wchar_t)), nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return win32::Narrow(std::wstring_view(name.data()));
}

}  // namespace

Result<std::map<std::string, std::string>> ListSerialPorts() {
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return EnumerationError(WinError(::GetLastError()));

    std::map<std::string, std::string> ports;
    Error failure;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (!::SetupDiEnumDeviceInfo(set, i, &info)) {
            DWORD err = ::GetLastError();
            if (err != ERROR_NO_MORE_ITEMS) failure = WinError(err);
            break;
        }
        std::string name = PortName(set, info);
        if (name.rfind("COM", 0) != 0) continue;
        ports[name] = FriendlyName(set, info);  // a later device of the same name wins
    }
    ::SetupDiDestroyDeviceInfoList(set);
    if (failure) return EnumerationError(failure);
    return ports;
}

}  // namespace tarvel::platform
