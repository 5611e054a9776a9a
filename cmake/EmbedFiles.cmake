# tarvel_embed_files(OUTPUT <file.cpp> FUNCTION <ns::Name> [FILES <name> <path> ...] [DEPENDS ...])
#
# Generates <file.cpp> at build time: it defines
#   std::span<const tarvel::platform::EmbeddedFile> ns::Name();
# over the given files, each under its <name> ("dll/PCANBasic.dll"). The bytes
# go in through the assembler's .incbin, which copies a file of megabytes in
# no time where a text array of its bytes would take the compiler long.
# <path> may be a generator expression such as $<TARGET_FILE:lib>; name the
# target in DEPENDS too, so that the file is generated again (and compiled
# again) whenever the target is relinked.
function(tarvel_embed_files)
  cmake_parse_arguments(E "" "OUTPUT;FUNCTION" "FILES;DEPENDS" ${ARGN})
  set(_tarvel_embed_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files_script.cmake)
  list(LENGTH E_FILES _n)
  math(EXPR _odd "${_n} % 2")
  if(_odd)
    message(FATAL_ERROR "tarvel_embed_files: FILES takes pairs of name and path")
  endif()
  set(_paths "")
  set(_i 1)
  while(_i LESS _n)
    list(GET E_FILES ${_i} _p)
    list(APPEND _paths ${_p})
    math(EXPR _i "${_i} + 2")
  endwhile()
  if(WIN32)
    set(_format coff)
  else()
    set(_format elf)
  endif()
  add_custom_command(OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} -DFUNCTION=${E_FUNCTION} -DFORMAT=${_format}
            -P ${_tarvel_embed_script} -- ${E_FILES}
    DEPENDS ${_tarvel_embed_script} ${_paths} ${E_DEPENDS}
    COMMENT "Generating ${E_OUTPUT}"
    VERBATIM)
endfunction()
