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
