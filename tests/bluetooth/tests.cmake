# The Bluetooth LE access layer and link driver, against the simulated platform.
tarvel_add_test(test_bluetooth_values
  SOURCES bluetooth/address_test.cpp bluetooth/uuid_test.cpp)
tarvel_add_test(test_bluetooth_access
  SOURCES bluetooth/adapter_test.cpp bluetooth/gatt_test.cpp
  LABELS concurrency)
