# The Bluetooth LE platform backend, a link-time choice: the product library
# runs over the system's Bluetooth LE stack where a backend for it exists
# (the Windows Runtime on Windows, BlueZ on Linux) and answers "not available"
# elsewhere; the test and demo variant runs the simulated stack of
# platform/sim/.
if(WIN32)
  # The Windows Runtime backend; tests/winrt links the very objects the
  # product carries (tarvel_product_parts).
  list(APPEND TARVEL_PRODUCT_SOURCES
    platform/win32/winrt/runtime.cpp
    platform/win32/winrt/errors.cpp
    platform/win32/winrt/text.cpp
    platform/win32/winrt/callback_queue.cpp
    platform/win32/winrt/buffers.cpp
    platform/win32/winrt/watcher.cpp
    platform/win32/winrt/device_lookup.cpp
    platform/win32/winrt/gatt.cpp
    platform/win32/winrt/platform.cpp
  )
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # BlueZ over the system bus through libsystemd's sd-bus, loaded at run time:
  # only its header is needed to build (Debian: libsystemd-dev).
  include(CheckIncludeFileCXX)
  check_include_file_cxx(systemd/sd-bus.h TARVEL_HAVE_SD_BUS_H)
  if(NOT TARVEL_HAVE_SD_BUS_H)
    message(FATAL_ERROR "systemd/sd-bus.h not found: the Bluetooth LE backend needs libsystemd's header "
                        "(Debian: apt-get install libsystemd-dev)")
  endif()
  set(_bluez
    platform/linux/sd_bus_api.cpp
    platform/linux/bluez_errors.cpp
    platform/linux/bus_value.cpp
    platform/linux/bluez_properties.cpp
    platform/linux/event_lane.cpp
    platform/linux/bus_connection.cpp
    platform/linux/bluez_core.cpp
    platform/linux/bluez_discovery.cpp
    platform/linux/ble_bluez_gatt.cpp
    platform/linux/ble_bluez.cpp
  )
  # libsystemd is looked for in the system's library directories only.
  set_source_files_properties(platform/linux/sd_bus_api.cpp PROPERTIES
    COMPILE_DEFINITIONS "TARVEL_LIBRARY_ARCHITECTURE=\"${CMAKE_LIBRARY_ARCHITECTURE}\"")
  list(APPEND TARVEL_PRODUCT_SOURCES ${_bluez})
else()
  list(APPEND TARVEL_PRODUCT_SOURCES platform/ble_unavailable.cpp)
endif()
# The simulated stack (its own target, tarvel_platform_sim) and the factory
# that makes it the platform of the test and demo variant.
target_sources(tarvel_platform_sim PRIVATE
  platform/sim/lane.cpp
  platform/sim/ble_sim.cpp
  platform/sim/ble_sim_watcher.cpp
  platform/sim/ble_sim_gatt.cpp
)
list(APPEND TARVEL_TEST_SOURCES platform/sim/new_platform.cpp)
