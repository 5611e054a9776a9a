# Installs the build tree into a temporary prefix, then builds a consumer
# against it twice: with find_package(tarvel), and with pkg-config.
#   -DBUILD=<build dir> -DWORK=<scratch dir> -DSOURCE=<this folder> -DGENERATOR=<generator>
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
foreach(f include/tarvel/tarvel.h)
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

# pkg-config.
file(GLOB_RECURSE pc ${prefix}/*/tarvel.pc)
if(NOT pc)
  message(FATAL_ERROR "tarvel.pc not installed")
endif()
get_filename_component(pc_dir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs tarvel)
string(STRIP "${run_out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
get_filename_component(libdir ${pc_dir} DIRECTORY)
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
run(cc ${extra} ${SOURCE}/consumer/main.c ${flags} -Wl,-rpath,${libdir} -o ${WORK}/consumer_pc)
run(${WORK}/consumer_pc)
message(STATUS "installed package works with find_package and pkg-config")
