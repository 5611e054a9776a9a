# Loading a vendor library happens once per process, so each of these is a
# program of its own: a failure to write the file out, and the product
# library that carries no vendor file.
tarvel_add_test(test_can_load_failure SOURCES can_load/load_failure_test.cpp)

# Only when the product carries no vendor files (the default build).
if(NOT TARVEL_PCANBASIC_FILE AND NOT TARVEL_CONTROLCAN_FILE)
  add_executable(test_can_product can_load/product_test.cpp)
  target_link_libraries(test_can_product PRIVATE tarvel ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME test_can_product COMMAND test_can_product)
    # The DLL must sit beside the executable for Wine to find it.
    add_custom_command(TARGET test_can_product POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvel> $<TARGET_FILE_DIR:test_can_product>)
  else()
    include(GoogleTest)
    gtest_discover_tests(test_can_product DISCOVERY_TIMEOUT 60)
  endif()
endif()
