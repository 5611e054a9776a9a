# The export check itself must fail when the library exports a function the
# header does not declare, or lacks one it does. Three variants of a small
# library, each compared with the same two-function header.
set(_fixture_dir ${CMAKE_CURRENT_LIST_DIR}/fixture)
foreach(variant exact extra missing)
  add_library(exports_fixture_${variant} SHARED ${_fixture_dir}/fixture.c)
endforeach()
target_compile_definitions(exports_fixture_extra PRIVATE FIXTURE_WITH_EXTRA)
target_compile_definitions(exports_fixture_missing PRIVATE FIXTURE_WITHOUT_CLOSE)

foreach(variant exact extra missing)
  add_test(NAME test_exports_check_${variant}
    COMMAND ${CMAKE_COMMAND}
      -DLIB=$<TARGET_FILE:exports_fixture_${variant}> -DHEADER=${_fixture_dir}/fixture.h
      -DDUMP=${_dump} -DWINDOWS=${WIN32}
      -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
endforeach()
set_tests_properties(test_exports_check_exact PROPERTIES
  PASS_REGULAR_EXPRESSION "2 exports match the header")
set_tests_properties(test_exports_check_extra PROPERTIES
  PASS_REGULAR_EXPRESSION "exported: fixture_close;fixture_extra;fixture_open")
set_tests_properties(test_exports_check_missing PROPERTIES
  PASS_REGULAR_EXPRESSION "declared: fixture_close;fixture_open[\r\n]+ *exported: fixture_open[\r\n]")
