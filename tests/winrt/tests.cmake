# The Windows Runtime Bluetooth LE backend. Its identifiers are checked
# everywhere (the declarations compile natively too); the backend itself
# runs under Wine, against fake runtime classes and the real activation.
tarvel_add_test(test_winrt_iids SOURCES winrt/piid_test.cpp)

if(WIN32)
  # The library with the backend the product carries (its very objects) in
  # place of the simulated platform, and the simulated stack beside it for
  # the fakes to run over.
  add_library(tarvel_winrt_variant STATIC
    $<TARGET_OBJECTS:tarvel_objects>
    $<TARGET_OBJECTS:tarvel_ble_winrt>
    ${PROJECT_BINARY_DIR}/src/platform_embedded_product.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/sim/lane.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/sim/ble_sim.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/sim/ble_sim_watcher.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/sim/ble_sim_gatt.cpp
  )
  target_include_directories(tarvel_winrt_variant PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(tarvel_winrt_variant PUBLIC TARVEL_BUILDING_LIBRARY)
  target_link_libraries(tarvel_winrt_variant PUBLIC Threads::Threads setupapi)

  foreach(name fakes unavailable)
    add_executable(test_winrt_${name})
    target_link_libraries(test_winrt_${name} PRIVATE tarvel_winrt_variant ${TARVEL_GTEST} ${TARVEL_GTEST_MAIN})
    target_include_directories(test_winrt_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
    add_test(NAME test_winrt_${name} COMMAND test_winrt_${name})
  endforeach()
  target_sources(test_winrt_fakes PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fake/com.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake/classes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
    ${PROJECT_SOURCE_DIR}/sim/ble/peripheral.cpp
  )
  target_include_directories(test_winrt_fakes PRIVATE ${PROJECT_SOURCE_DIR}/sim)
  target_link_libraries(test_winrt_fakes PRIVATE tarvel_drive_sim)
  target_sources(test_winrt_unavailable PRIVATE ${CMAKE_CURRENT_LIST_DIR}/unavailable_test.cpp)
  set_tests_properties(test_winrt_fakes PROPERTIES LABELS "concurrency;e2e")
endif()
