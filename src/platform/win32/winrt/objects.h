// The platform interface's objects over Windows Runtime objects. Each
// wrapper holds one reference to its object; the callback queue goes with
// every object that may register a delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ble.h"
#include "platform/win32/winrt/address_types.h"
#include "platform/win32/winrt/callback_queue.h"
#include "platform/win32/winrt/com.h"

namespace tarvel::platform::winrt {

using QueuePtr = std::shared_ptr<CallbackQueue>;

// The watcher notes the address type of every advertisement in `types`.
std::shared_ptr<ble::AdvertisementWatcher> WrapWatcher(ComPtr<abi::IBluetoothLEAdvertisementWatcher> watcher,
                                                       QueuePtr queue, std::shared_ptr<AddressTypes> types);
std::shared_ptr<ble::BluetoothLEDevice> WrapDevice(ComPtr<abi::IBluetoothLEDevice> device, QueuePtr queue);
std::shared_ptr<ble::GattSession> WrapSession(ComPtr<abi::IGattSession> session);

// The bytes of a buffer, read through a data reader.
Result<std::vector<uint8_t>> BufferBytes(abi::IBuffer* buffer);
// A buffer holding `bytes`, made with a data writer.
Result<ComPtr<abi::IBuffer>> NewBuffer(std::span<const uint8_t> bytes);

ble::Guid FromAbi(const abi::GUID& g);

}  // namespace tarvel::platform::winrt
