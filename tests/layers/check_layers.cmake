# Checks that every file of src/ includes only from its own layer and the
# layers beneath it, the API from no driver, nothing of the device
# description library eds/, and that the pieces beside src/ that are built
# against tarvel (the vendor stand-ins, the Bluetooth LE peripheral, eds/)
# reach nothing of src/ but what they must. Names each file and include
# that breaks the rule.
#   cmake -DROOT=<tree with src/ and sim/> -P check_layers.cmake
# The build enforces the same through the layers' include roots; this check
# also sees includes written relative to the file ("../link/x.h") and says
# in words which rule an include breaks.
cmake_minimum_required(VERSION 3.25)

# The layers from the bottom up; a layer may include its own folder and those
# before it in this list. The public header (include/tarvel/) is the API's.
set(layers base log platform bluetooth driver link api)
set(layer_of_tarvel api)

# Layers beneath a layer that it may still not include, and the one it
# reaches them through: the API knows the link client, never a driver.
set(skipped_by_api driver)
set(reached_through_api link)

# What the folders beside src/ that are built against tarvel may include from
# src/: the simulator's pieces some files, the device description library
# (eds/) the base layer (an entry ending in "/" allows the whole folder).
set(outside_folders sim/standins sim/ble eds)
set(allowed_sim/standins driver/pcan/types.h driver/cxcan/types.h)
set(allowed_sim/ble platform/sim/ble_sim.h platform/ble_guid.h)
set(allowed_eds base/)

if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "no src/ in ${ROOT}")
endif()

# rank(<layer> <out>): the layer's place from the bottom, or -1.
function(rank layer out)
  if(layer STREQUAL "tarvel")
    set(layer ${layer_of_tarvel})
  endif()
  list(FIND layers "${layer}" i)
  set(${out} ${i} PARENT_SCOPE)
endfunction()

# included_path(<file> <include> <out>): the include as a path relative to
# src/ when it names a file there: "link/x.h", or a path relative to the file
# that resolves into src/. Empty for a file of the same folder or outside src/.
function(included_path file include out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCH "^[^/]+" head "${include}")
  rank("${head}" r)
  if(r GREATER_EQUAL 0 AND NOT include MATCHES "^\\.")
    set(${out} "${include}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(resolved "${dir}/${include}" ABSOLUTE)
  file(RELATIVE_PATH rel "${ROOT}/src" "${resolved}")
  get_filename_component(dir_rel "${dir}" ABSOLUTE)
  get_filename_component(resolved_dir "${resolved}" DIRECTORY)
  if(rel MATCHES "^\\.\\./" OR resolved_dir STREQUAL dir_rel)
    return()
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# includes(<file> <out>): the quoted includes of the file, as "line:include".
function(includes file out)
  file(STRINGS "${file}" lines)
  set(found "")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      list(APPEND found "${n}:${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
set(checked 0)

file(GLOB_RECURSE src_files RELATIVE "${ROOT}/src" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.inc")
list(SORT src_files)
foreach(f IN LISTS src_files)
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCH "^[^/]+" own "${f}")
  rank("${own}" own_rank)
  if(own_rank LESS 0)
    list(APPEND faults "src/${f}: belongs to no layer (one of: ${layers})")
    continue()
  endif()
  includes("${ROOT}/src/${f}" incs)
  foreach(entry IN LISTS incs)
    string(REGEX REPLACE "^([0-9]+):(.*)$" "\\1" line "${entry}")
    string(REGEX REPLACE "^([0-9]+):(.*)$" "\\2" inc "${entry}")
    # The device description library is the tool's and the simulator's, not the product's.
    if(inc MATCHES "^eds/")
      list(APPEND faults "src/${f}:${line}: includes \"${inc}\": the device description library is no part of the library")
      continue()
    endif()
    included_path("${ROOT}/src/${f}" "${inc}" target)
    if(target STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to "${target}")
    rank("${to}" to_rank)
    if(to_rank GREATER own_rank)
      list(APPEND faults "src/${f}:${line}: includes \"${inc}\": ${to} is a layer above ${own}")
    elseif(to IN_LIST skipped_by_${own})
      list(APPEND faults "src/${f}:${line}: includes \"${inc}\": ${own} reaches ${to} only through ${reached_through_${own}}")
    elseif(target MATCHES "^platform/sim/" AND NOT f MATCHES "^platform/sim/")
      list(APPEND faults "src/${f}:${line}: includes \"${inc}\": the simulated platform belongs to the test variant only")
    endif()
  endforeach()
endforeach()

foreach(folder IN LISTS outside_folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(SORT files)
  foreach(f IN LISTS files)
    math(EXPR checked "${checked} + 1")
    includes("${ROOT}/${f}" incs)
    foreach(entry IN LISTS incs)
      string(REGEX REPLACE "^([0-9]+):(.*)$" "\\1" line "${entry}")
      string(REGEX REPLACE "^([0-9]+):(.*)$" "\\2" inc "${entry}")
      string(REGEX MATCH "^[^/]+" head "${inc}")
      rank("${head}" r)
      if(r LESS 0 OR head STREQUAL "tarvel")
        continue()
      endif()
      set(allowed FALSE)
      foreach(a IN LISTS allowed_${folder})
        string(LENGTH "${a}" n)
        string(SUBSTRING "${inc}" 0 ${n} start)
        if(inc STREQUAL a OR (a MATCHES "/$" AND start STREQUAL a))
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        string(REPLACE ";" ", " allowed "${allowed_${folder}}")
        list(APPEND faults "${f}:${line}: includes \"${inc}\": ${folder} may include only ${allowed} of src/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${n} include(s) against the layers:\n  ${text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${ROOT}/src")
endif()
message(STATUS "${checked} files include downward only")
