# Loading a vendor library happens once per process, so each of these is a
# program of its own: a failure to write the file out, carried files that do
# not load, and the product library that carries no vendor file, with the
# vendors' libraries installed on the system and without.
tarvel_add_test(test_can_load_failure SOURCES can_load/load_failure_test.cpp)

# A table of carried files of its own in place of the test variant's (the
# static library's member that defines the table is then not linked): a text
# file as PCANBasic.dll and a library without the VCI entry points as
# ControlCAN.dll.
tarvel_embed_files(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/can_load_unloadable_embeds.cpp
  FUNCTION tarvel::platform::LibraryEmbeddedFiles
  FILES
    dll/PCANBasic.dll ${CMAKE_CURRENT_LIST_DIR}/fixture/not_a_library.txt
    dll/ControlCAN.dll $<TARGET_FILE:canp_probe_1>
  DEPENDS canp_probe_1)
tarvel_add_test(test_can_load_unloadable
  SOURCES can_load/unloadable_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/can_load_unloadable_embeds.cpp)

# Only when the product carries no vendor files (the default build). Both
# programs depend on which vendor libraries the system has, so they never run
# at the same time (under Wine they share the prefix's system directory).
if(NOT TARVEL_PCANBASIC_FILE AND NOT TARVEL_CONTROLCAN_FILE)
  # Nothing installed.
  add_executable(test_can_product can_load/product_test.cpp)
  target_link_libraries(test_can_product PRIVATE tarvel ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN} tarvel_warnings)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME test_can_product COMMAND test_can_product)
    # The DLL must sit beside the executable for Wine to find it.
    add_custom_command(TARGET test_can_product POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvel> $<TARGET_FILE_DIR:test_can_product>)
  else()
    include(GoogleTest)
    gtest_discover_tests(test_can_product DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK tarvel_installed_vendor_libs)
  endif()

  # The stand-ins installed under the vendors' names, on the virtual CAN bus.
  add_executable(test_can_installed can_load/installed_test.cpp)
  target_link_libraries(test_can_installed PRIVATE tarvel ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN} tarvel_warnings)
  add_dependencies(test_can_installed tarvel_pcanbasic_standin tarvel_controlcan_standin)
  if(CMAKE_CROSSCOMPILING)
    # PCANBasic.dll goes into the Wine prefix's system directory and
    # ControlCAN.dll beside the executable, in a directory of its own, for
    # the run only (installed_wine.sh).
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/can_installed)
    set_target_properties(test_can_installed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_dir})
    add_custom_command(TARGET test_can_installed POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvel> ${_dir})
    target_compile_definitions(test_can_installed PRIVATE
      "CAN_INSTALLED_PCAN=\"C:/windows/system32/PCANBasic.dll\""
      "CAN_INSTALLED_CXCAN=\"Z:${_dir}/ControlCAN.dll\"")
    add_test(NAME test_can_installed
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/installed_wine.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:test_can_installed> $<TARGET_FILE:tarvel_pcanbasic_standin>
        $<TARGET_FILE:tarvel_controlcan_standin> ${TARVEL_NATIVE_SIM})
    set_tests_properties(test_can_product test_can_installed PROPERTIES RESOURCE_LOCK tarvel_installed_vendor_libs)
  elseif(TARGET tarvel-drive-sim)
    # A directory the dynamic linker searches for this test process only.
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/can_installed_lib)
    add_custom_command(TARGET test_can_installed POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvel_pcanbasic_standin> ${_dir}/libpcanbasic.so
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvel_controlcan_standin> ${_dir}/libcontrolcan.so)
    target_compile_definitions(test_can_installed PRIVATE
      "CAN_INSTALLED_PCAN=\"${_dir}/libpcanbasic.so\"" "CAN_INSTALLED_CXCAN=\"${_dir}/libcontrolcan.so\"")
    add_test(NAME test_can_installed
      COMMAND ${PROJECT_SOURCE_DIR}/tests/can_e2e/with_can_bus.sh $<TARGET_FILE:tarvel-drive-sim>
        -- env LD_LIBRARY_PATH=${_dir} $<TARGET_FILE:test_can_installed>)
    # The product tool over the installed stand-ins says which file it loaded
    # (the library's Info record, shown from the tool's level info up).
    add_test(NAME test_can_installed_tool
      COMMAND ${PROJECT_SOURCE_DIR}/tests/can_e2e/with_can_bus.sh $<TARGET_FILE:tarvel-drive-sim>
        -- env LD_LIBRARY_PATH=${_dir} $<TARGET_FILE:tarvel_cli> --log-level info --pcan USB0 --rate 500K name status)
    set_tests_properties(test_can_installed_tool PROPERTIES
      PASS_REGULAR_EXPRESSION "INFO using the installed vendor library path=${_dir}/libpcanbasic.so.*statusword: 0x")
    # `ports` names the file a create would load.
    add_test(NAME test_can_installed_ports
      COMMAND env LD_LIBRARY_PATH=${_dir} $<TARGET_FILE:tarvel_cli> ports pcan)
    set_tests_properties(test_can_installed_ports PROPERTIES
      PASS_REGULAR_EXPRESSION "pcan vendor library: ${_dir}/libpcanbasic.so \\(installed\\)")
    set_tests_properties(test_can_installed test_can_installed_tool test_can_installed_ports PROPERTIES
      LABELS e2e RESOURCE_LOCK tarvel_installed_vendor_libs)
  endif()
endif()
