# The Bluetooth LE access layer and link driver, against the simulated platform.
tarvel_add_test(test_bluetooth_values
  SOURCES bluetooth/address_test.cpp bluetooth/uuid_test.cpp)
tarvel_add_test(test_bluetooth_access
  SOURCES bluetooth/adapter_test.cpp bluetooth/gatt_test.cpp
  LABELS concurrency)
tarvel_add_test(test_bluetooth_driver
  SOURCES bluetooth/driver_factory_test.cpp
  LABELS concurrency)
# End to end with the simulated drive as the peripheral (where the drive
# simulator is built).
if(TARGET tarvel_drive_sim_ble)
  tarvel_add_test(test_bluetooth_link
    SOURCES bluetooth/link_test.cpp
    LIBS tarvel_drive_sim_ble
    LABELS concurrency e2e)
endif()

# The text only the product's own platform carries: the Windows Runtime
# backend's on Windows, the "not available" platform's elsewhere.
if(WIN32)
  set(_ble_product_marker "Bluetooth LE is not available on this system")
else()
  set(_ble_product_marker "Bluetooth LE is not available in this build")
endif()
add_test(NAME test_no_simulated_ble_in_product
  COMMAND ${CMAKE_COMMAND} -DPRODUCT=$<TARGET_FILE:tarvel> -DVARIANT=$<TARGET_FILE:tarvel_sim>
    "-DPRODUCT_MARKER=${_ble_product_marker}"
    -P ${CMAKE_CURRENT_LIST_DIR}/no_simulated_stack_in_product.cmake)
