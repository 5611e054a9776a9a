// The Bluetooth LE platform over the Windows Runtime: the backend of the
// product library on Windows. NewPlatform() returns one; tests make their
// own and may install fake runtime classes with SetActivationFunction.
#pragma once

#include <memory>

#include "platform/ble.h"
#include "platform/win32/winrt/runtime.h"

namespace tarvel::platform::winrt {

std::shared_ptr<ble::Platform> NewWinRtPlatform();

// Delegates of this backend alive now (every one goes once the system has released it).
int LiveDelegates();

}  // namespace tarvel::platform::winrt
