# The ABI of the shared library against its record (tests/abi/libtarvel.so.0.abi):
# names, parameter and return types of the 37 functions, and the SONAME.
# Natively with libabigail (ELF); under Windows the DLL's export names
# against the names of the record (the types are the same header's).
set(_abi_record ${CMAKE_CURRENT_LIST_DIR}/libtarvel.so.0.abi)
if(NOT CMAKE_CROSSCOMPILING)
  find_program(_abidw abidw)
  if(_abidw)
    add_test(NAME test_abi
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:tarvel> -DRECORD=${_abi_record} -DFUNCTIONS=37
        "-DHEADERS=${PROJECT_SOURCE_DIR}/include;${PROJECT_BINARY_DIR}/include" -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/abi/tarvel -P ${CMAKE_CURRENT_LIST_DIR}/check_abi.cmake)
    set_tests_properties(test_abi PROPERTIES LABELS abi)

    # The check itself: a record made from the fixture library, then compared
    # with variants that change one thing each. Source lines and parameter
    # names do not count; everything else fails.
    set(_fixture ${CMAKE_CURRENT_LIST_DIR}/fixture)
    set(_variants
      "exact::ABI of 3 functions matches the record"
      "moved:FIXTURE_MOVED:ABI of 3 functions matches the record"
      "parameter_name:FIXTURE_PARAMETER_NAME:ABI of 3 functions matches the record"
      "renamed:FIXTURE_RENAMED:\\[D\\] 'function char\\* fixture_close\\(\\)'"
      "return_type:FIXTURE_RETURN_TYPE:'function char\\* fixture_close\\(\\)' has some indirect sub-type changes"
      "parameter_type:FIXTURE_PARAMETER_TYPE:entity changed from 'char' to 'const char'"
      "parameter_added:FIXTURE_PARAMETER_ADDED:parameter 2 of type 'int' was added"
      "added:FIXTURE_ADDED:1 Added function"
      "soname::SONAME changed from 'libabi_fixture.so.0' to 'libabi_fixture.so.1'")
    foreach(_v ${_variants})
      string(REPLACE ":" ";" _v "${_v}")
      list(GET _v 0 _name)
      list(GET _v 1 _define)
      list(GET _v 2 _expect)
      add_library(abi_fixture_${_name} SHARED ${_fixture}/fixture.c)
      target_compile_options(abi_fixture_${_name} PRIVATE -g)
      set_target_properties(abi_fixture_${_name} PROPERTIES OUTPUT_NAME abi_fixture
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/abi/fixture_${_name} VERSION 0.1.0 SOVERSION 0
        C_VISIBILITY_PRESET hidden)
      if(_define)
        target_compile_definitions(abi_fixture_${_name} PRIVATE ${_define})
      endif()
      if(_name STREQUAL "soname")
        set_target_properties(abi_fixture_${_name} PROPERTIES VERSION 1.0.0 SOVERSION 1)
      endif()
    endforeach()
    # The record is made from the exact variant by the check's own writer.
    add_test(NAME test_abi_check_record
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:abi_fixture_exact> -DRECORD=${CMAKE_CURRENT_BINARY_DIR}/abi/fixture.abi
        -DWRITE=ON -DHEADERS=${_fixture} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/abi/record -P ${CMAKE_CURRENT_LIST_DIR}/check_abi.cmake)
    set_tests_properties(test_abi_check_record PROPERTIES LABELS abi FIXTURES_SETUP abi_fixture_record)
    foreach(_v ${_variants})
      string(REPLACE ":" ";" _v "${_v}")
      list(GET _v 0 _name)
      list(GET _v 2 _expect)
      add_test(NAME test_abi_check_${_name}
        COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:abi_fixture_${_name}> -DRECORD=${CMAKE_CURRENT_BINARY_DIR}/abi/fixture.abi
          -DHEADERS=${_fixture} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/abi/${_name} -P ${CMAKE_CURRENT_LIST_DIR}/check_abi.cmake)
      set_tests_properties(test_abi_check_${_name} PROPERTIES LABELS abi FIXTURES_REQUIRED abi_fixture_record
        PASS_REGULAR_EXPRESSION "${_expect}")
    endforeach()
  endif()
else()
  add_test(NAME test_abi_exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:tarvel> -DRECORD=${_abi_record} -DDUMP=${_dump} -DWINDOWS=ON
      -P ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.cmake)
  set_tests_properties(test_abi_exports PROPERTIES LABELS abi PASS_REGULAR_EXPRESSION "37 exports match the record")
endif()
