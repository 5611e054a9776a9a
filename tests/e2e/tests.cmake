# End to end over serial links against the drive simulator.
if(NOT WIN32)
  tarvel_add_test(test_e2e_serial
    SOURCES e2e/serial_e2e_test.cpp e2e/native_drive.cpp
    LIBS tarvel_drive_sim
    LABELS concurrency e2e)
else()
  # Under Wine the simulators are native processes that the wrapper starts
  # with their ptys linked as COM ports of the Wine prefix.
  add_executable(test_e2e_serial e2e/serial_e2e_test.cpp e2e/external_drive.cpp)
  target_link_libraries(test_e2e_serial PRIVATE tarvel_test_support ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN} tarvel_warnings)
  target_include_directories(test_e2e_serial PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set(TARVEL_NATIVE_SIM ${PROJECT_SOURCE_DIR}/build/linux/sim/tarvel-drive-sim
      CACHE FILEPATH "The native drive simulator the Windows end-to-end tests run")
  add_test(NAME test_e2e_serial
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_simulators.sh ${TARVEL_NATIVE_SIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
      "5:--node 1" "6:--node 1 --silent" -- $<TARGET_FILE:test_e2e_serial>)
  set_tests_properties(test_e2e_serial PROPERTIES LABELS e2e
    ENVIRONMENT "TARVEL_TEST_DRIVE_PORT=COM5;TARVEL_TEST_SILENT_PORT=COM6")
endif()
