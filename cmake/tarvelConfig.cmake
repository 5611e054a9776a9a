# find_package(tarvel): the imported target tarvel::tarvel (shared library and
# include/tarvel/tarvel.h).
include(${CMAKE_CURRENT_LIST_DIR}/tarvelTargets.cmake)
