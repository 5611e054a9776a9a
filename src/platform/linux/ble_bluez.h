// The Bluetooth LE platform over BlueZ, the Linux Bluetooth stack, reached on
// the system bus (org.bluez). NewPlatform() of the Linux product returns it
// over the libsystemd of the system; tests make one over a loader of their
// choice.
#pragma once

#include <memory>

#include "platform/ble.h"
#include "platform/linux/bluez_core.h"

namespace tarvel::platform::bluez {

std::shared_ptr<ble::Platform> NewBluezPlatform(BluezCore::Loader load, BluezTimings timings = {});

}  // namespace tarvel::platform::bluez
