# The Bluetooth LE platform backend, a link-time choice: the product library
# answers "not available" until a real backend exists; the test and demo
# variant runs the simulated stack of platform/sim/.
list(APPEND TARVEL_PRODUCT_SOURCES platform/ble_unavailable.cpp)
list(APPEND TARVEL_TEST_SOURCES
  platform/sim/lane.cpp
  platform/sim/ble_sim.cpp
  platform/sim/ble_sim_watcher.cpp
  platform/sim/ble_sim_gatt.cpp
  platform/sim/new_platform.cpp
)
