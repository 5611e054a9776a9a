# The warnings every target of ours is built with. Whether they stop the
# build is the preset's choice (CMAKE_COMPILE_WARNING_AS_ERROR in
# CMakePresets.json), not a property of the code: a newer compiler with new
# warnings still builds outside the presets.
add_library(tarvel_warnings INTERFACE)
target_compile_options(tarvel_warnings INTERFACE -Wall -Wextra)
