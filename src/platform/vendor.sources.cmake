# Vendor libraries carried inside the library: the embedded file store,
# writing and loading such a file safely, dynamic loading, the temporary
# directory, listing devices by name for the CAN adapters' port lists, and
# waiting on a library's receive signal.
target_sources(tarvel_platform PRIVATE
  platform/file_errors.cpp
  platform/embedded_files.cpp
  platform/vendor_file.cpp
  platform/like_match.cpp
  platform/${TARVEL_OS}/dynamic_library.cpp
  platform/${TARVEL_PLATFORM}/temp_dir.cpp
  platform/${TARVEL_OS}/vendor_file_os.cpp
  platform/${TARVEL_OS}/device_list.cpp
  platform/${TARVEL_OS}/library_signal.cpp
)
if(WIN32)
  target_sources(tarvel_platform PRIVATE platform/win32/wide_text.cpp)
  list(APPEND TARVEL_PLATFORM_LIBS setupapi)
else()
  list(APPEND TARVEL_PLATFORM_LIBS ${CMAKE_DL_LIBS})
endif()

include(${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake)

# The product library carries the real vendor libraries when whoever builds it
# names them; without them the CAN links load the vendor library installed on
# the system (see the README's "Real adapters").
set(TARVEL_PCANBASIC_FILE "" CACHE FILEPATH "PCANBasic.dll to embed in the product library (none when empty)")
set(TARVEL_CONTROLCAN_FILE "" CACHE FILEPATH "ControlCAN.dll to embed in the product library (none when empty)")
set(_tarvel_product_embeds "")
if(TARVEL_PCANBASIC_FILE)
  list(APPEND _tarvel_product_embeds dll/PCANBasic.dll ${TARVEL_PCANBASIC_FILE})
endif()
if(TARVEL_CONTROLCAN_FILE)
  list(APPEND _tarvel_product_embeds dll/ControlCAN.dll ${TARVEL_CONTROLCAN_FILE})
endif()
tarvel_embed_files(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/platform_embedded_product.cpp
  FUNCTION tarvel::platform::LibraryEmbeddedFiles FILES ${_tarvel_product_embeds})
list(APPEND TARVEL_PRODUCT_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/platform_embedded_product.cpp)

# The test and demo variant carries the simulated vendor libraries. Their
# targets are defined later in the configure run (beside the bindings), so the
# table is set up when the top directory is done, with whatever stand-ins exist
# by then; a missing one is simply not carried.
function(tarvel_embed_vendor_standins)
  set(_files "")
  set(_deps "")
  foreach(_pair "dll/PCANBasic.dll=tarvel_pcanbasic_standin" "dll/ControlCAN.dll=tarvel_controlcan_standin")
    string(REPLACE "=" ";" _pair "${_pair}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _target)
    if(TARGET ${_target})
      list(APPEND _files ${_name} $<TARGET_FILE:${_target}>)
      list(APPEND _deps ${_target})
    endif()
  endforeach()
  set(_out ${PROJECT_BINARY_DIR}/src/platform_embedded_test.cpp)
  tarvel_embed_files(OUTPUT ${_out} FUNCTION tarvel::platform::LibraryEmbeddedFiles FILES ${_files} DEPENDS ${_deps})
  # The generating rule lives in this (the top) directory; the test variant's
  # parts in src/ wait for it through the custom target.
  add_custom_target(tarvel_embedded_test_files DEPENDS ${_out})
  target_sources(tarvel_test_parts PRIVATE ${_out})
  add_dependencies(tarvel_test_parts tarvel_embedded_test_files)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarvel_embed_vendor_standins)
