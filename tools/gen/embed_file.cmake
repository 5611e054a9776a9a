# Turns a file of data/ into the bytes of a C++ array initialiser, at build
# time, so that the tool carries the file itself (the built-in drive's EDS)
# and needs no path to it when it runs.
#   cmake -DIN=data/tarvel-sim-drive.eds -DOUT=built_in_eds.inc -P embed_file.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
if(n EQUAL 0)
  message(FATAL_ERROR "${IN}: empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 16 bytes.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT}.tmp "// Generated from data/${name} by tools/gen/embed_file.cmake at build time; do not edit.\n${bytes}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
