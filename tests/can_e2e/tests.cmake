# End to end over CAN: the C API and the bindings over the simulated vendor
# libraries, on the virtual CAN bus with simulated drives.
if(NOT WIN32)
  tarvel_add_test(test_can_e2e
    SOURCES can_e2e/can_e2e_test.cpp can_e2e/standins_test.cpp can_e2e/native_bus.cpp
    LIBS tarvel_drive_sim
    LABELS concurrency e2e)
  target_include_directories(test_can_e2e PRIVATE ${PROJECT_SOURCE_DIR}/sim)
  set(_can_drive "")
else()
  tarvel_add_test(test_can_e2e
    SOURCES can_e2e/can_e2e_test.cpp can_e2e/standins_test.cpp can_e2e/external_bus.cpp
    LABELS e2e)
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
