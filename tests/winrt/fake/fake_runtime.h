// Fake Windows Runtime classes over the simulated Bluetooth LE stack: the
// activation function a test installs in place of the system's, so that the
// backend's real code runs against COM objects laid out as the platform's
// metadata says, backed by the simulated peripherals of `stack`.
#pragma once

#include <windows.h>

#include "platform/sim/ble_sim.h"
#include "winrt/fake/com.h"

namespace tarvel::testing::winrt_fake {

// The stack the fakes run over (set before the activation function is used).
void UseStack(platform::sim::SimPlatform* stack);

// Answers the six activatable classes of the Bluetooth LE flow; any other class is not registered.
HRESULT FakeActivation(HSTRING class_id, const GUID& iid, void** factory);

}  // namespace tarvel::testing::winrt_fake
