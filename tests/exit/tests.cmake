# A host that ends with a session open ends at once: returning from main,
# calling exit(), or unloading the library first; over a serial link and over
# the simulated PCAN-USB adapter. The host is given 10 s.
add_executable(test_exit_host exit/exit_host.c)
target_link_libraries(test_exit_host PRIVATE ${CMAKE_DL_LIBS} tarvel_warnings)
set_target_properties(test_exit_host PROPERTIES LINKER_LANGUAGE C)
set(TARVEL_NATIVE_SIM ${PROJECT_SOURCE_DIR}/build/linux/sim/tarvel-drive-sim
    CACHE FILEPATH "The native drive simulator the Windows end-to-end tests run")
if(WIN32)
  set(_exit_sim ${TARVEL_NATIVE_SIM})
  set(_exit_run ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(_exit_drive "Z:")
else()
  set(_exit_sim $<TARGET_FILE:tarvel-drive-sim>)
  set(_exit_run -)
  set(_exit_drive "")
endif()
foreach(_how return exit unload)
  add_test(NAME test_exit_serial_${_how}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/exit_within.sh 10 ${_exit_sim} serial ${_exit_run}
      -- $<TARGET_FILE:test_exit_host> ${_exit_drive}$<TARGET_FILE:tarvel> ${_how})
  add_test(NAME test_exit_pcan_${_how}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/exit_within.sh 10 ${_exit_sim} pcan ${_exit_run}
      -- $<TARGET_FILE:test_exit_host> ${_exit_drive}$<TARGET_FILE:tarvel_sim> ${_how})
  # The host's limit is exit_within.sh's own. Under Wine, the first program of a
  # session lends its standard error to Wine's server and services, which keep
  # it open while other tests use the prefix: ctest then waits for that pipe
  # after the host has ended, so its limit is the run's, not 60 s.
  set_tests_properties(test_exit_serial_${_how} test_exit_pcan_${_how} PROPERTIES LABELS e2e TIMEOUT 300)
endforeach()
