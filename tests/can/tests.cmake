# The CAN bindings and drivers over scripted vendor libraries and bindings.
set(_can_sources
  can/entry_table_test.cpp
  can/pcan_binding_test.cpp
  can/cxcan_binding_test.cpp
  can/can_driver_test.cpp
  can/can_ports_test.cpp
  can/bus_tap_test.cpp)
if(NOT WIN32)
  list(APPEND _can_sources can/posix/listing_test.cpp)
endif()
tarvel_add_test(test_can SOURCES ${_can_sources} LABELS concurrency)
