# Installs the build tree into a temporary prefix, then builds a consumer
# against it twice: with find_package(tarvel), and with pkg-config.
# The version the header, the CMake package and pkg-config give must be the
# project's, and the program built as the README shows must run.
#   -DBUILD=<build dir> -DWORK=<scratch dir> -DSOURCE=<this folder> -DGENERATOR=<generator>
#   -DVERSION=<the project version>
#   [-DFLAGS=<extra compile and link flags, e.g. -fsanitize=address>]
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(f include/tarvel/tarvel.h include/tarvel/tarvel_version.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE}/consumer -B ${WORK}/consumer -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)
if(NOT run_out MATCHES "\"error\":\"no session, create port first\"")
  message(FATAL_ERROR "consumer output: ${run_out}")
endif()
string(REGEX MATCH "version ([^ ]+) ([0-9.]+)" _ "${run_out}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION OR NOT CMAKE_MATCH_2 STREQUAL VERSION)
  message(FATAL_ERROR "tarvel.h gives version '${CMAKE_MATCH_1}' / '${CMAKE_MATCH_2}', the project ${VERSION}")
endif()
file(GLOB_RECURSE _config_version_file ${prefix}/*/tarvelConfigVersion.cmake)
file(READ ${_config_version_file} _config_version)
if(NOT _config_version MATCHES "PACKAGE_VERSION \"${VERSION}\"")
  message(FATAL_ERROR "the CMake package does not carry version ${VERSION}")
endif()

# pkg-config.
file(GLOB_RECURSE pc ${prefix}/*/tarvel.pc)
if(NOT pc)
  message(FATAL_ERROR "tarvel.pc not installed")
endif()
get_filename_component(pc_dir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --modversion tarvel)
string(STRIP "${run_out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "tarvel.pc gives version ${pc_version}, the project ${VERSION}")
endif()
# As the README builds it: the flags, and the run path from the libdir variable.
run(pkg-config --cflags --libs tarvel)
string(STRIP "${run_out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(pkg-config --variable=libdir tarvel)
string(STRIP "${run_out}" libdir)
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run(cc ${extra} ${SOURCE}/consumer/main.c ${flags} -Wl,-rpath,${libdir} -o ${WORK}/consumer_pc)
# Run without LD_LIBRARY_PATH: the run path alone must find the library.
unset(ENV{LD_LIBRARY_PATH})
run(${WORK}/consumer_pc)
message(STATUS "installed package works with find_package and pkg-config")
