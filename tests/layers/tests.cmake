# The layers include only downward (check_layers.cmake): over this tree, and
# over a fixture tree with one include of each kind the check must refuse
# (and allowed ones it must let pass).
set(_layers_check ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
add_test(NAME test_layers COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${_layers_check})
set_tests_properties(test_layers PROPERTIES PASS_REGULAR_EXPRESSION "[1-9][0-9]* files include downward only")

add_test(NAME test_layers_check_fixture
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/fixture -P ${_layers_check})
set(_expected
  "7 include\\(s\\) against the layers:"
  "src/api/on_eds.cpp:3: includes \"eds/reader.h\": the device description library is no part of the library"
  "src/api/reach_driver.cpp:3: includes \"driver/pcan/types.h\": api reaches driver only through link"
  "src/base/relative.h:4: includes \"\\.\\./api/envelope.h\": api is a layer above base"
  "src/driver/on_sim.cpp:3: includes \"platform/sim/ble_sim.h\": the simulated platform belongs to the test variant only"
  "src/driver/upward.cpp:3: includes \"link/client.h\": link is a layer above driver"
  "sim/standins/reach.cpp:3: includes \"driver/pcan/binding.h\": sim/standins may include only driver/pcan/types.h, driver/cxcan/types.h of src/"
  "eds/reach.cpp:4: includes \"link/client.h\": eds may include only base/ of src/")
list(JOIN _expected ".*" _expected)
set_tests_properties(test_layers_check_fixture PROPERTIES
  PASS_REGULAR_EXPRESSION "${_expected}"
  FAIL_REGULAR_EXPRESSION "fine|files include downward only")
