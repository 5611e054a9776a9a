# tarvel_header_exports(HEADER OUT): the names of the functions the public
# header declares, one per line that begins with TARVEL_API.
function(tarvel_header_exports header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "\nTARVEL_API [^;(]*[ *]([a-z_0-9]+)\\(" decls "${text}")
  set(names "")
  foreach(d ${decls})
    string(REGEX REPLACE ".*[ *]([a-z_0-9]+)\\($" "\\1" name "${d}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
