# Runs the command-line tool once and checks its exit status and output.
#   -DTOOL=path -DARGS="a;b;c" -DRC=n [-DOUT=regex] [-DERR=regex] [-DNOT_OUT=regex]
separate_arguments(_args NATIVE_COMMAND "${ARGS}")
execute_process(COMMAND ${TOOL} ${_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message(STATUS "tarvel ${ARGS}\n-- exit ${rc}\n-- stdout:\n${out}\n-- stderr:\n${err}")
if(NOT rc STREQUAL RC)
  message(FATAL_ERROR "exit status ${rc}, expected ${RC}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "standard output does not match: ${OUT}")
endif()
if(DEFINED NOT_OUT AND out MATCHES "${NOT_OUT}")
  message(FATAL_ERROR "standard output matches what it must not: ${NOT_OUT}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "standard error does not match: ${ERR}")
endif()
