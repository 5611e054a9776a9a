# Installs the man page of one program, made by help2man from the program's
# --help as it is built (run from the install script, see Install.cmake):
#   TARVEL_MAN_PROGRAM  the built program
#   TARVEL_MAN_NAME     its installed name (the page is NAME.1.gz)
#   TARVEL_MAN_WHAT     the one line of the page's NAME section
#   TARVEL_MAN_VERSION  the project's version
#   TARVEL_MAN_DIR      where the page goes (DESTDIR and prefix applied)
# Without help2man the page is skipped with a note; the package checks
# insist on it.
find_program(_help2man help2man)
find_program(_gzip gzip)
if(NOT _help2man OR NOT _gzip)
  message(STATUS "Skipping the man page of ${TARVEL_MAN_NAME}: help2man or gzip not found")
  return()
endif()

set(_page ${TARVEL_MAN_DIR}/${TARVEL_MAN_NAME}.1)
file(MAKE_DIRECTORY ${TARVEL_MAN_DIR})
# The page's date from SOURCE_DATE_EPOCH when set, so packages built twice are the same.
execute_process(
  COMMAND ${_help2man} --no-info --section=1 --name=${TARVEL_MAN_WHAT}
    --version-string=${TARVEL_MAN_VERSION} --output=${_page} ${TARVEL_MAN_PROGRAM}
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "help2man ${TARVEL_MAN_PROGRAM} failed (${_rc}): ${_err}")
endif()
# Debian wants man pages compressed at the highest level, without a time stamp.
execute_process(COMMAND ${_gzip} -9nf ${_page} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip ${_page} failed (${_rc})")
endif()
message(STATUS "Installing: ${_page}.gz (help2man)")
