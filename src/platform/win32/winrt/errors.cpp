#include "platform/win32/winrt/errors.h"

#include <cstdio>
#include <string>

namespace tarvel::platform::winrt {

namespace {

std::string Hex(abi::HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return code;
}

}  // namespace

const Error& NotAvailable() {
    static const Error error = Error::New("Bluetooth LE is not available on this system");
    return error;
}

Error CallFailed(std::string_view call, abi::HRESULT hr) {
    return Error::New("bluetooth: " + std::string(call) + " failed (" + Hex(hr) + ")");
}

Error ErrorCode(std::string_view call, abi::HRESULT hr) {
    return Error::New(std::string(call) + " ended with HRESULT " + Hex(hr));
}

Error ActivationFailed(std::string_view class_name, abi::HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG) return NotAvailable();
    return CallFailed("activating " + std::string(class_name), hr);
}

}  // namespace tarvel::platform::winrt
