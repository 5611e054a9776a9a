# The end-to-end cases every link kind shares, run over serial, PCAN, cxcan
# and Bluetooth LE (see links/link_under_test.h). Needs the drive as a
# Bluetooth LE peripheral, built where the test variant is.
if(TARGET tarvel_drive_sim_ble)
  set(_links_sources links/every_link_test.cpp links/links.cpp links/created_links.cpp
    links/ble_link.cpp)
  if(NOT WIN32)
    tarvel_add_test(test_links
      SOURCES ${_links_sources} links/drives_native.cpp
      LIBS tarvel_drive_sim_ble
      LABELS concurrency e2e)
  else()
    # Under Wine the serial drives (on COM7 and COM8, apart from the serial
    # suite's) and the CAN bus are native simulator processes that the two
    # wrappers start around the test; the Bluetooth LE drives stay in it.
    # TARVEL_NATIVE_SIM is the simulator e2e/tests.cmake names (included
    # before this file, as the folders are taken in sorted order).
    add_executable(test_links ${_links_sources} links/drives_external.cpp)
    target_link_libraries(test_links PRIVATE tarvel_static tarvel_drive_sim_ble ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN})
    target_include_directories(test_links PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME test_links
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/can_e2e/with_can_bus.sh ${TARVEL_NATIVE_SIM}
        -- ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_simulators.sh ${TARVEL_NATIVE_SIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
        "7:--node 1" "8:--node 1 --silent" -- $<TARGET_FILE:test_links>)
    set_tests_properties(test_links PROPERTIES LABELS e2e
      ENVIRONMENT "TARVEL_TEST_DRIVE_PORT=COM7;TARVEL_TEST_SILENT_PORT=COM8")
  endif()
endif()
