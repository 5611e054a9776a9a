# The drive simulator's own tests (native only, like the simulator).
if(NOT WIN32)
  tarvel_add_test(test_sim
    SOURCES
      sim/sdo_server_test.cpp
      sim/cia402_test.cpp
      sim/canopen_device_test.cpp
      sim/serial_framing_test.cpp
      sim/options_test.cpp
      sim/pty_server_test.cpp
    LIBS tarvel_drive_sim
    LABELS concurrency)
  target_compile_definitions(test_sim PRIVATE TARVEL_DRIVE_SIM_EXE="$<TARGET_FILE:tarvel-drive-sim>")
  add_dependencies(test_sim tarvel-drive-sim)
endif()

# The simulator and device descriptions: the built-in drive's EDS as data/ and
# the Python package ship it, drives made from a file (--eds) by their SDO
# answers, and such a drive from outside through the library's C functions,
# over a pseudo-terminal (the executable) and Bluetooth LE (in this process).
if(NOT WIN32 AND TARGET tarvel_drive_sim_ble)
  tarvel_add_test(test_sim_eds
    SOURCES
      sim/eds_dictionary_test.cpp
      sim/eds_drive_test.cpp
    LIBS tarvel_drive_sim tarvel_drive_sim_ble)
  target_compile_definitions(test_sim_eds PRIVATE
    TARVEL_DRIVE_SIM_EXE="$<TARGET_FILE:tarvel-drive-sim>"
    TARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARVEL_PEER_EDS_DIR="${TARVEL_PYTHON_CANOPEN}/test")
  add_dependencies(test_sim_eds tarvel-drive-sim)
endif()
