# ./run demo builds what the demo and the README's first steps run (the
# tools, the drive simulator and the two libraries the Python package loads)
# and none of the tests, benchmarks or fuzz targets: the targets its
# demo_targets line names, and every command ninja needs for them.
#   cmake -DRUN=path/to/run -DNINJA=ninja -DBUILD=build/linux -P demo_targets.cmake
file(STRINGS ${RUN} lines REGEX "^demo_targets=\\(.*\\)$")
list(LENGTH lines n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${RUN}: no one line demo_targets=(...)")
endif()
string(REGEX REPLACE "^demo_targets=\\((.*)\\)$" "\\1" targets "${lines}")
separate_arguments(targets UNIX_COMMAND "${targets}")
execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${targets}
  RESULT_VARIABLE rc OUTPUT_VARIABLE commands ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ninja cannot list the commands of ${targets}: ${err}")
endif()
# (libtarvel.so is the link to the file with the versioned name)
foreach(made tools/tarvel tools/tarvel-demo sim/tarvel-drive-sim src/libtarvel.so src/libtarvel_sim.so)
  if(NOT commands MATCHES " -o ${made}[.0-9]*( |\n)")
    message(FATAL_ERROR "the demo's build does not make ${made}")
  endif()
endforeach()
string(REGEX MATCHALL "[^ \n]*(tests|bench|fuzz)/[^ \n]*\\.o( |\n)" extra "${commands}")
if(extra)
  list(GET extra 0 first)
  message(FATAL_ERROR "the demo's build makes what only tests, benchmarks or fuzzing need, such as ${first}")
endif()
message(STATUS "./run demo builds ${targets}")
