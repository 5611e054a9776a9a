// The errors of the Windows Runtime backend: one text for a system without
// the Bluetooth LE classes, and the failed call with its HRESULT otherwise.
#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/win32/winrt/abi_base.h"

namespace tarvel::platform::winrt {

// "Bluetooth LE is not available on this system".
const Error& NotAvailable();

// "bluetooth: <call> failed (0x%08X)".
Error CallFailed(std::string_view call, abi::HRESULT hr);

// What an operation that ended in Error reports as its cause:
// "<call> ended with HRESULT 0x%08X".
Error ErrorCode(std::string_view call, abi::HRESULT hr);

// An activation that failed: the one not-available error when the class is
// not registered (no Bluetooth LE stack), else as CallFailed.
Error ActivationFailed(std::string_view class_name, abi::HRESULT hr);

}  // namespace tarvel::platform::winrt
