# End to end over CAN: the C API and the bindings over the simulated vendor
# libraries, on the virtual CAN bus with simulated drives.
if(NOT WIN32)
  tarvel_add_test(test_can_e2e
    SOURCES can_e2e/can_e2e_test.cpp can_e2e/standins_test.cpp can_e2e/bus_tap_test.cpp can_e2e/native_bus.cpp
    LIBS tarvel_drive_sim
    LABELS concurrency e2e)
  set(_can_drive "")
else()
  # Under Wine hub and drives are native simulator processes around the test.
  add_executable(test_can_e2e can_e2e/can_e2e_test.cpp can_e2e/standins_test.cpp can_e2e/bus_tap_test.cpp
    can_e2e/external_bus.cpp)
  target_link_libraries(test_can_e2e PRIVATE tarvel_test_support tarvel_simcan ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN}
    tarvel_warnings)
  target_include_directories(test_can_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set(TARVEL_NATIVE_SIM ${PROJECT_SOURCE_DIR}/build/linux/sim/tarvel-drive-sim
      CACHE FILEPATH "The native drive simulator the Windows end-to-end tests run")
  add_test(NAME test_can_e2e
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/can_e2e/with_can_bus.sh ${TARVEL_NATIVE_SIM}
      -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_can_e2e>)
  set_tests_properties(test_can_e2e PROPERTIES LABELS e2e)
  set(_can_drive "Z:")
endif()
set(_can_standins tarvel_pcanbasic_standin tarvel_pcanbasic_standin_no_errortext tarvel_controlcan_standin
  tarvel_controlcan_standin_no_receive tarvel_controlcan_standin_no_transmit)
foreach(_t ${_can_standins})
  string(REPLACE "tarvel_" "" _name ${_t})
  string(TOUPPER "TARVEL_${_name}" _define)
  target_compile_definitions(test_can_e2e PRIVATE "${_define}=\"${_can_drive}$<TARGET_FILE:${_t}>\"")
endforeach()
add_dependencies(test_can_e2e ${_can_standins})
