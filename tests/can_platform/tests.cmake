# The platform pieces beneath the CAN bindings: dynamic loading, the embedded
# file store, writing and loading a vendor file safely, device listing, a
# library's receive signal.

# Two builds of one small library, told apart by what canp_probe_answer returns.
foreach(_answer 1 2)
  add_library(canp_probe_${_answer} SHARED ${CMAKE_CURRENT_LIST_DIR}/fixture/probe_library.c)
  target_compile_definitions(canp_probe_${_answer} PRIVATE PROBE_ANSWER=${_answer})
  set_target_properties(canp_probe_${_answer} PROPERTIES PREFIX "" C_VISIBILITY_PRESET default
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()

# A table of files of our own, to test the generator and the lookup apart
# from what the library variant happens to carry.
tarvel_embed_files(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/canp_test_embeds.cpp
  FUNCTION canp_test::TestEmbeddedFiles
  FILES
    text/hello.txt ${CMAKE_CURRENT_LIST_DIR}/fixture/hello.txt
    empty.bin ${CMAKE_CURRENT_LIST_DIR}/fixture/empty.bin
    lib/probe_1 $<TARGET_FILE:canp_probe_1>
  DEPENDS canp_probe_1)

set(_canp_sources
  can_platform/dynamic_library_test.cpp
  can_platform/embedded_files_test.cpp
  can_platform/vendor_file_test.cpp
  can_platform/like_match_test.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/canp_test_embeds.cpp)
if(WIN32)
  list(APPEND _canp_sources can_platform/win32/device_list_win32_test.cpp can_platform/win32/vendor_file_win32_test.cpp
    can_platform/win32/library_signal_win32_test.cpp)
else()
  list(APPEND _canp_sources
    can_platform/posix/vendor_file_posix_test.cpp
    can_platform/posix/device_list_posix_test.cpp
    can_platform/posix/library_signal_posix_test.cpp)
endif()
tarvel_add_test(test_can_platform SOURCES ${_canp_sources})
add_dependencies(test_can_platform canp_probe_1 canp_probe_2)

# Paths as the test program sees them: under Wine the host's / is drive Z:.
if(WIN32)
  set(_canp_drive "Z:")
else()
  set(_canp_drive "")
endif()
target_compile_definitions(test_can_platform PRIVATE
  "CANP_PROBE_1=\"${_canp_drive}$<TARGET_FILE:canp_probe_1>\""
  "CANP_PROBE_2=\"${_canp_drive}$<TARGET_FILE:canp_probe_2>\"")
# What the test variant of the library carries depends on which simulated
# vendor libraries this tree builds (their targets may be defined after this file).
foreach(_standin pcanbasic controlcan)
  string(TOUPPER ${_standin} _up)
  set(_t tarvel_${_standin}_standin)
  target_compile_definitions(test_can_platform PRIVATE
    "$<$<TARGET_EXISTS:${_t}>:CANP_${_up}_STANDIN=\"${_canp_drive}$<TARGET_FILE:${_t}>\">")
endforeach()

# The virtual CAN bus: frames, addresses and the hub (on every target, as the
# simulated vendor DLLs use it under Wine too).
tarvel_add_test(test_canbus SOURCES can_platform/canbus_test.cpp LIBS tarvel_simcan LABELS concurrency)

# The simulated drive on the bus (the simulator is built natively only). The
# executable's CAN transports are linked in, so that the command line is read
# as tarvel-drive-sim reads it.
if(TARGET tarvel-drive-sim)
  tarvel_add_test(test_sim_can
    SOURCES can_platform/sim_can_test.cpp
    LIBS tarvel_drive_sim_can_transport
    LABELS concurrency)
endif()

# The product library carries no simulated vendor library (only what
# TARVEL_PCANBASIC_FILE and TARVEL_CONTROLCAN_FILE name); the test variant does.
add_test(NAME test_no_simulator_in_product
  COMMAND ${CMAKE_COMMAND} -DPRODUCT=$<TARGET_FILE:tarvel>
    "-DVARIANT=$<$<OR:$<TARGET_EXISTS:tarvel_pcanbasic_standin>,$<TARGET_EXISTS:tarvel_controlcan_standin>>:$<TARGET_FILE:tarvel_sim>>"
    -P ${CMAKE_CURRENT_LIST_DIR}/no_simulator_in_product.cmake)
