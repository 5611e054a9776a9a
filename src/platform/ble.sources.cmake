# The Bluetooth LE platform backend, a link-time choice: the product library
# runs over the system's Bluetooth LE stack where a backend for it exists
# (the Windows Runtime on Windows) and answers "not available" elsewhere; the
# test and demo variant runs the simulated stack of platform/sim/.
if(WIN32)
  # One object library, so that the tests of the backend link the very objects
  # the product carries (tests/winrt).
  add_library(tarvel_ble_winrt OBJECT
    platform/win32/winrt/runtime.cpp
    platform/win32/winrt/errors.cpp
    platform/win32/winrt/text.cpp
    platform/win32/winrt/callback_queue.cpp
    platform/win32/winrt/buffers.cpp
    platform/win32/winrt/watcher.cpp
    platform/win32/winrt/gatt.cpp
    platform/win32/winrt/platform.cpp
  )
  target_include_directories(tarvel_ble_winrt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(tarvel_ble_winrt PUBLIC TARVEL_BUILDING_LIBRARY)
  list(APPEND TARVEL_PRODUCT_SOURCES $<TARGET_OBJECTS:tarvel_ble_winrt>)
else()
  list(APPEND TARVEL_PRODUCT_SOURCES platform/ble_unavailable.cpp)
endif()
list(APPEND TARVEL_TEST_SOURCES
  platform/sim/lane.cpp
  platform/sim/ble_sim.cpp
  platform/sim/ble_sim_watcher.cpp
  platform/sim/ble_sim_gatt.cpp
  platform/sim/new_platform.cpp
)
