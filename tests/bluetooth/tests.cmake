# The Bluetooth LE access layer and link driver.
tarvel_add_test(test_bluetooth_values
  SOURCES bluetooth/address_test.cpp bluetooth/uuid_test.cpp)
