# The Windows binaries run on a bare Windows: they import system DLLs only.
if(WIN32)
  set(_dll_deps_check ${CMAKE_CURRENT_LIST_DIR}/check_dll_deps.cmake)
  foreach(target tarvel tarvel_sim test_c_host)
    set(_allow "")
    if(target STREQUAL "test_c_host")
      set(_allow tarvel.dll)
    endif()
    add_test(NAME test_dll_deps_${target}
      COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DDUMP=${_dump}
        -DALLOW=${_allow} -P ${_dll_deps_check})
  endforeach()
endif()
