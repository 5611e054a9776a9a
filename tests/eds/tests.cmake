# The device description library (eds/): reading, looking up and writing
# EDS and DCF files; and, natively, the same files held against
# python-canopen's importer (peer_test.py through eds_tool).
tarvel_add_test(test_eds
  SOURCES
    eds/value_test.cpp
    eds/reader_test.cpp
    eds/bad_input_test.cpp
    eds/description_test.cpp
    eds/writer_test.cpp
  LIBS tarvel_eds)

add_executable(eds_tool eds/eds_tool.cpp)
target_link_libraries(eds_tool PRIVATE tarvel_eds tarvel_test_support tarvel_warnings)

# python-canopen (a peer, never part of the tree): by default the shared
# peers folder beside the checkout or beside the worktrees.
set(_canopen_found "")
foreach(_dir ${PROJECT_SOURCE_DIR}/../shared/peers/python-canopen ${PROJECT_SOURCE_DIR}/../../shared/peers/python-canopen)
  if(NOT _canopen_found AND EXISTS ${_dir}/canopen/__init__.py)
    get_filename_component(_canopen_found ${_dir} ABSOLUTE)
  endif()
endforeach()
set(TARVEL_PYTHON_CANOPEN "${_canopen_found}" CACHE PATH
  "python-canopen's source tree, the peer of the EDS tests (empty: those tests report themselves skipped)")
# test_eds reads python-canopen's test files too, where they are.
target_compile_definitions(test_eds PRIVATE TARVEL_PEER_EDS_DIR="${TARVEL_PYTHON_CANOPEN}/test")

if(NOT CMAKE_CROSSCOMPILING)
  # Debian's python3 has python-can, which python-canopen imports.
  find_program(TARVEL_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(TARVEL_SYSTEM_PYTHON3 python3)
  function(tarvel_eds_peer_test name mode)
    add_test(NAME eds_peer_${name}
      COMMAND ${TARVEL_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/eds/peer_test.py
        --tool $<TARGET_FILE:eds_tool> --canopen "${TARVEL_PYTHON_CANOPEN}" ${mode} ${ARGN})
    set_tests_properties(eds_peer_${name} PROPERTIES LABELS eds SKIP_RETURN_CODE 77 TIMEOUT 120)
  endfunction()
  foreach(_file sample datatypes)
    set(_path ${TARVEL_PYTHON_CANOPEN}/test/${_file}.eds)
    tarvel_eds_peer_test(read_${_file} read ${_path})
    tarvel_eds_peer_test(eds_${_file} eds ${_path})
    tarvel_eds_peer_test(dcf_${_file} dcf ${_path})
  endforeach()
  tarvel_eds_peer_test(example example)
  # The built-in drive's EDS, as tarvel-drive-sim --write-eds writes it.
  tarvel_eds_peer_test(read_built_in read ${PROJECT_SOURCE_DIR}/data/tarvel-sim-drive.eds)
endif()
