# The Bluetooth LE access layer: addresses and UUIDs, the adapter and the GATT
# client, written over the platform interface of platform/ble.h.
target_sources(tarvel_bluetooth PRIVATE
  bluetooth/errors.cpp
  bluetooth/address.cpp
  bluetooth/uuid.cpp
  bluetooth/cancel_signal.cpp
  bluetooth/worker_pool.cpp
  bluetooth/device.cpp
  bluetooth/adapter.cpp
  bluetooth/await.cpp
  bluetooth/scan_result.cpp
  bluetooth/gatt.cpp
)
