# The Windows Runtime Bluetooth LE backend. Its identifiers are checked
# everywhere (the declarations compile natively too); the backend itself
# runs under Wine, against fake runtime classes and the real activation.
tarvel_add_test(test_winrt_iids SOURCES winrt/piid_test.cpp)

if(WIN32)
  # The library with the backend the product carries (its very objects) in
  # place of the simulated platform, and the simulated stack beside it for
  # the fakes to run over.
  add_library(tarvel_winrt_variant STATIC)
  target_link_libraries(tarvel_winrt_variant PUBLIC ${TARVEL_LAYERS} tarvel_product_parts tarvel_platform_sim)

  foreach(name fakes unavailable)
    add_executable(test_winrt_${name})
    target_link_libraries(test_winrt_${name} PRIVATE tarvel_winrt_variant ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN}
      tarvel_warnings)
    target_include_directories(test_winrt_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
    add_test(NAME test_winrt_${name} COMMAND test_winrt_${name})
  endforeach()
  target_sources(test_winrt_fakes PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fake/com.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake/classes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
  )
  target_link_libraries(test_winrt_fakes PRIVATE tarvel_drive_sim_ble)
  target_sources(test_winrt_unavailable PRIVATE ${CMAKE_CURRENT_LIST_DIR}/unavailable_test.cpp)
  set_tests_properties(test_winrt_fakes PROPERTIES LABELS "concurrency;e2e")
endif()
