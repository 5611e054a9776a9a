# The installed package: find_package(tarvel) and pkg-config from a
# consumer outside the tree (native builds; needs pkg-config).
find_program(_pkg_config pkg-config)
if(NOT CMAKE_CROSSCOMPILING AND _pkg_config)
  # A sanitizer build's library needs its runtime linked into the consumer too.
  set(_san_flags "")
  if(TARVEL_SANITIZE)
    list(JOIN TARVEL_SANITIZE "," _san)
    set(_san_flags "-fsanitize=${_san}")
  endif()
  add_test(NAME test_package
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package
      -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/package -DGENERATOR=${CMAKE_GENERATOR} "-DFLAGS=${_san_flags}" -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/package/check_package.cmake)
  set_tests_properties(test_package PROPERTIES LABELS package TIMEOUT 300)
endif()
