# The Bluetooth LE platform backend, a link-time choice: the product library
# runs over the system's Bluetooth LE stack where a backend for it exists
# (the Windows Runtime on Windows) and answers "not available" elsewhere; the
# test and demo variant runs the simulated stack of platform/sim/.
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
    platform/win32/winrt/gatt.cpp
    platform/win32/winrt/platform.cpp
  )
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
