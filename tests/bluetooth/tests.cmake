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
# backend's on Windows, the BlueZ backend's on Linux, the "not available"
# platform's elsewhere.
if(WIN32)
  set(_ble_product_marker "Bluetooth LE is not available on this system")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_ble_product_marker "org.bluez.GattCharacteristic1")
else()
  set(_ble_product_marker "Bluetooth LE is not available in this build")
endif()
add_test(NAME test_no_simulated_ble_in_product
  COMMAND ${CMAKE_COMMAND} -DPRODUCT=$<TARGET_FILE:tarvel> -DVARIANT=$<TARGET_FILE:tarvel_sim>
    "-DPRODUCT_MARKER=${_ble_product_marker}"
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
  target_link_libraries(tarvel_bluez_standin_client PRIVATE tarvel_warnings)
  add_dependencies(tarvel_bluez_standin_client tarvel-drive-sim)

  # tarvel_bluez_test(NAME SOURCES...): on the product's code, one ctest entry per case.
  function(tarvel_bluez_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tarvel_product_static tarvel_bluez_standin_client tarvel_drive_sim
      ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN} tarvel_warnings)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "concurrency;e2e;bluez")
  endfunction()
  tarvel_bluez_test(test_bluez_link ${CMAKE_CURRENT_LIST_DIR}/bluez/bluez_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bluez/bluez_daemon_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bluez/sighting_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../soak/process_usage.cpp)
  # The long run of connections (./run soak-bluez), not a ctest entry.
  add_executable(tarvel-bluez-soak ${CMAKE_CURRENT_LIST_DIR}/bluez/bluez_soak.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../soak/process_usage.cpp)
  target_link_libraries(tarvel-bluez-soak PRIVATE tarvel_product_static tarvel_bluez_standin_client tarvel_drive_sim
    tarvel_warnings)
  target_include_directories(tarvel-bluez-soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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

# The tool's Bluetooth LE link and scan, run as a user would: the product
# tool over the BlueZ stand-in (BLUEZ, with the stand-in's options), or
# tarvel-demo over the simulated stack.
#   tarvel_ble_tool_test(NAME RC ARGS [DEMO] [BLUEZ options] [OUT regex] [ERR regex])
# (tools/ comes after tests/: its targets are named in generator expressions only.)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET tarvel-drive-sim)
  function(tarvel_ble_tool_test name rc args)
    cmake_parse_arguments(T "DEMO" "OUT;ERR;BLUEZ" "" ${ARGN})
    if(DEFINED T_BLUEZ)
      set(tool ${CMAKE_CURRENT_LIST_DIR}/bluez/with_bluez_standin.sh)
      set(args "${CMAKE_CURRENT_BINARY_DIR}/bluez_test_bus.conf ${TARVEL_TEST_PYTHON} \
${PROJECT_SOURCE_DIR}/sim/bluez/bluez_standin.py $<TARGET_FILE:tarvel-drive-sim> ${T_BLUEZ} -- $<TARGET_FILE:tarvel_cli> ${args}")
    elseif(T_DEMO)
      set(tool $<TARGET_FILE:tarvel_demo>)
    else()
      set(tool $<TARGET_FILE:tarvel_cli>)
    endif()
    set(defs -DTOOL=${tool} "-DARGS=${args}" -DRC=${rc})
    foreach(k OUT ERR)
      if(DEFINED T_${k})
        list(APPEND defs "-D${k}=${T_${k}}")
      endif()
    endforeach()
    add_test(NAME tool_${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${PROJECT_SOURCE_DIR}/tests/tool/run_tool.cmake)
    set_tests_properties(tool_${name} PROPERTIES LABELS "tool;bluez" TIMEOUT 150)
  endfunction()

  set(_demo_out "name: Tarvel simulated servo drive\nstatusword: 0x[0-9A-F]+ \\(switch on disabled\\)\nmode <- 1 \\(profile position\\)\nenable: 0x[0-9A-F]+ \\(operation enabled\\)\nmove: reached (89|90|91) deg in [0-9.]+ s\nposition: (89|90|91) deg\n$")
  # The demo's commands over BlueZ, with a drive BlueZ sees first in the sighting wait.
  tarvel_ble_tool_test(bluez_demo 0 "--ble 01:23:45:67:89:AB name status mode 1 enable move 90 position"
    BLUEZ "--device discoverable" OUT "^${_demo_out}")
  tarvel_ble_tool_test(bluez_demo_json 0 "--ble 01:23:45:67:89:AB --json position"
    BLUEZ "--device known" OUT "^{\"ok\":true,\"data\":0,\"unit\":\"deg\",\"error\":null}\n$")
  tarvel_ble_tool_test(bluez_scan 0 "ble-scan --seconds 1"
    BLUEZ "--name servo7" OUT "^01:23:45:67:89:AB  -6[01] dBm  servo7\n$")
  tarvel_ble_tool_test(bluez_scan_json 0 "--json ble-scan --seconds 1"
    BLUEZ "--name servo7" OUT "^\\[{\"address\":\"01:23:45:67:89:AB\",\"name\":\"servo7\",\"rssi\":-6[01]}\\]\n$")
  tarvel_ble_tool_test(bluez_scan_none 0 "ble-scan --seconds 1"
    BLUEZ "--device hidden" OUT "^ble-scan: no drive seen in 1 s\n$")
  tarvel_ble_tool_test(bluez_unseen 1 "--ble 01:23:45:67:89:AB --ble-timeout 1 status"
    BLUEZ "--device hidden" ERR "tarvel: device with the given address was not found \\(Bluetooth LE drive 01:23:45:67:89:AB\\)\n")
  tarvel_ble_tool_test(bluez_adapter_off 1 "--ble 01:23:45:67:89:AB status"
    BLUEZ "--adapter off" ERR "tarvel: Bluetooth LE is not available: the Bluetooth adapter is powered off \\(/org/bluez/hci0\\) \\(Bluetooth LE drive 01:23:45:67:89:AB\\)\n")
  tarvel_ble_tool_test(ble_no_bus 1 "--ble 01:23:45:67:89:AB status"
    ERR "tarvel: Bluetooth LE is not available: cannot connect to the system bus: No such file or directory \\(Bluetooth LE drive 01:23:45:67:89:AB\\)\n")
  set_tests_properties(tool_ble_no_bus PROPERTIES ENVIRONMENT "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket")
  tarvel_ble_tool_test(sim_ble_demo 0 "--sim=ble name status mode 1 enable move 90 position" DEMO OUT "^${_demo_out}")
  # Usage errors.
  tarvel_ble_tool_test(sim_ble_product 2 "--sim=ble status" ERR "--sim=ble needs the simulated Bluetooth LE stack .* tarvel-demo")
  tarvel_ble_tool_test(ble_timeout_alone 2 "--sim --ble-timeout 5 status" ERR "--ble-timeout belongs to --ble")
  tarvel_ble_tool_test(ble_seconds_zero 2 "ble-scan --seconds 0" ERR "--seconds must be a positive number of seconds: 0")
  tarvel_ble_tool_test(ble_needs_address 2 "--ble" ERR "--ble needs a device address")
  tarvel_ble_tool_test(ble_two_links 2 "--sim --ble 01:23:45:67:89:AB status" ERR "only one link")
  tarvel_ble_tool_test(ble_help 0 "--help" OUT "--ble ADDRESS \\[--ble-timeout S\\].*--sim=ble.*ble-scan")
endif()
