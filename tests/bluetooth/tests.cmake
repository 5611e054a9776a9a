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

# The product's own platform is told by a text only it carries.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_product_ble_marker "org.bluez.GattCharacteristic1")
else()
  set(_product_ble_marker "Bluetooth LE is not available in this build")
endif()
add_test(NAME test_no_simulated_ble_in_product
  COMMAND ${CMAKE_COMMAND} -DPRODUCT=$<TARGET_FILE:tarvel> -DVARIANT=$<TARGET_FILE:tarvel_sim>
    "-DPRODUCT_MARKER=${_product_ble_marker}"
    -P ${CMAKE_CURRENT_LIST_DIR}/no_simulated_stack_in_product.cmake)

# The product's BlueZ backend end to end: the link driver's suite over a
# private D-Bus bus (dbus-daemon, started by the test) with the BlueZ stand-in
# of sim/bluez/ and the drive simulator behind it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET tarvel-drive-sim)
  find_program(TARVEL_DBUS_DAEMON dbus-daemon PATHS /usr/bin REQUIRED)
  if(EXISTS /usr/bin/python3)
    set(TARVEL_TEST_PYTHON /usr/bin/python3)  # Debian's, which has python3-dbus and python3-gi
  else()
    find_program(TARVEL_TEST_PYTHON python3 REQUIRED)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/bluez/bus.conf.in ${CMAKE_CURRENT_BINARY_DIR}/bluez_test_bus.conf COPYONLY)
  add_library(tarvel_bluez_standin_client STATIC ${CMAKE_CURRENT_LIST_DIR}/bluez/standin.cpp)
  target_include_directories(tarvel_bluez_standin_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(tarvel_bluez_standin_client PRIVATE
    TARVEL_TEST_BUS_CONFIG="${CMAKE_CURRENT_BINARY_DIR}/bluez_test_bus.conf"
    TARVEL_DRIVE_SIM="$<TARGET_FILE:tarvel-drive-sim>"
    TARVEL_BLUEZ_STANDIN="${PROJECT_SOURCE_DIR}/sim/bluez/bluez_standin.py"
    TARVEL_TEST_PYTHON="${TARVEL_TEST_PYTHON}")
  add_dependencies(tarvel_bluez_standin_client tarvel-drive-sim)

  # tarvel_bluez_test(NAME SOURCES...): on the product's code, one ctest entry per case.
  function(tarvel_bluez_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tarvel_product_static tarvel_bluez_standin_client tarvel_drive_sim
      ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "concurrency;e2e;bluez")
  endfunction()
  tarvel_bluez_test(test_bluez_link ${CMAKE_CURRENT_LIST_DIR}/bluez/bluez_link_test.cpp)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET tarvel-drive-sim)
  # A shared library that is none of libsystemd, for the loader's table.
  add_library(tarvel_test_not_sd_bus SHARED ${CMAKE_CURRENT_LIST_DIR}/bluez/not_sd_bus.c)
  tarvel_bluez_test(test_bluez_availability ${CMAKE_CURRENT_LIST_DIR}/bluez/availability_test.cpp)
  target_compile_definitions(test_bluez_availability PRIVATE
    TARVEL_NOT_SD_BUS_LIBRARY="$<TARGET_FILE:tarvel_test_not_sd_bus>")
  add_dependencies(test_bluez_availability tarvel_test_not_sd_bus)
  # The product as it is shipped, where libsystemd cannot be loaded: the
  # library loads and its C host test passes; Bluetooth LE fails with its
  # text while serial works.
  set(_without ${CMAKE_CURRENT_LIST_DIR}/bluez/without_libsystemd.sh)
  add_test(NAME bluez_without_libsystemd_c_host COMMAND ${_without} $<TARGET_FILE:test_c_host>)
  add_test(NAME bluez_without_libsystemd_links COMMAND ${_without} $<TARGET_FILE:test_bluez_availability>
    --gtest_also_run_disabled_tests --gtest_filter=WithoutLibsystemd.*)
  set_tests_properties(bluez_without_libsystemd_c_host bluez_without_libsystemd_links PROPERTIES
    SKIP_RETURN_CODE 77 LABELS bluez)
endif()
