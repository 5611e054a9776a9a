# End to end over serial links against the drive simulator.
if(NOT WIN32)
  tarvel_add_test(test_e2e_serial
    SOURCES e2e/serial_e2e_test.cpp e2e/native_drive.cpp
    LIBS tarvel_drive_sim
    LABELS concurrency e2e)
  target_include_directories(test_e2e_serial PRIVATE ${PROJECT_SOURCE_DIR}/sim)
else()
  # Under Wine the simulators are native processes that the wrapper starts
  # with their ptys linked as COM ports of the Wine prefix.
  tarvel_add_test(test_e2e_serial
    SOURCES e2e/serial_e2e_test.cpp e2e/external_drive.cpp
    LABELS e2e)
endif()
