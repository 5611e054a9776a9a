# Compares the ABI of a shared library (ELF) with a recorded one: the names,
# parameter and return types of its exported functions, and its SONAME. Any
# difference fails, an added function too; parameter names and source lines
# do not count. The record is libabigail's XML; a new one is made only on
# purpose (WRITE), when the ABI changes with the SONAME:
#   cmake -DLIB=build/linux/src/libtarvel.so -DRECORD=tests/abi/libtarvel.so.0.abi -DWRITE=ON
#         -DHEADERS="include;build/linux/include" -DSOURCE_ROOT=$PWD -DWORK=/tmp/abi -P tests/abi/check_abi.cmake
#
#   -DLIB=<library> -DRECORD=<record> -DWORK=<scratch dir>
#   [-DHEADERS=<dirs of the public headers>] [-DSOURCE_ROOT=<dropped from paths>]
#   [-DDEBUG_DIR=<dir of split debug files, e.g. a -dbgsym package's usr/lib/debug>]
#   [-DFUNCTIONS=<how many functions the library must export>] [-DWRITE=ON]
cmake_minimum_required(VERSION 3.25)

find_program(_abidw abidw REQUIRED)
find_program(_abidiff abidiff REQUIRED)
file(MAKE_DIRECTORY ${WORK})
set(built ${WORK}/built.abi)

# Only the exported functions, only the types the public headers define.
set(options --no-corpus-path --no-comp-dir-path --no-show-locs --no-parameter-names --no-elf-needed
  --exported-interfaces-only --drop-private-types --type-id-style hash)
foreach(dir ${HEADERS})
  list(APPEND options --hd ${dir})
endforeach()
if(DEBUG_DIR)
  list(APPEND options --debug-info-dir ${DEBUG_DIR})
endif()
execute_process(COMMAND ${_abidw} ${options} --out-file ${built} ${LIB} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw ${LIB} failed (${rc}): ${err}")
endif()
file(READ ${built} abi)
if(SOURCE_ROOT)
  string(REPLACE "path='${SOURCE_ROOT}/" "path='" abi "${abi}")
  file(WRITE ${built} "${abi}")
endif()

# Without debug information abidw sees the symbols but not their types, and
# a changed parameter would pass: every exported function must have its type.
string(REGEX MATCHALL "<elf-symbol name='[^']+' type='func-type'" symbols "${abi}")
string(REGEX MATCHALL "<function-decl [^>]* elf-symbol-id='[^']+'" typed "${abi}")
list(LENGTH symbols n_symbols)
list(LENGTH typed n_typed)
if(n_symbols EQUAL 0 OR NOT n_typed EQUAL n_symbols)
  message(FATAL_ERROR "${LIB}: ${n_typed} of its ${n_symbols} exported functions have types: "
    "no debug information found (a stripped library needs DEBUG_DIR)")
endif()
if(FUNCTIONS AND NOT n_symbols EQUAL FUNCTIONS)
  message(FATAL_ERROR "${LIB} exports ${n_symbols} functions, not ${FUNCTIONS}")
endif()

if(WRITE)
  file(COPY_FILE ${built} ${RECORD})
  message(STATUS "recorded the ABI of ${n_symbols} functions of ${LIB} in ${RECORD}")
  return()
endif()

# --harmless: a change the binary would survive (const added to a pointee,
# a typedef) is still a change of the declarations, and fails too.
execute_process(COMMAND ${_abidiff} --harmless --no-show-locs ${RECORD} ${built}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ABI of ${LIB} differs from ${RECORD} (abidiff ${rc}):\n${report}${err}")
endif()
string(REGEX MATCH "soname='[^']*'" soname "${abi}")
message(STATUS "ABI of ${n_symbols} functions matches the record (${soname})")
