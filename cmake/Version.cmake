# The version has one home, project(VERSION) in CMakeLists.txt. This writes
# it into include/tarvel/tarvel_version.h of the build tree (tarvel.h includes
# it) and sets TARVEL_GENERATED_INCLUDE to that include directory; the CMake
# package (Install.cmake) and tarvel.pc take it from PROJECT_VERSION.
set(TARVEL_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvel_version.h.in
  ${TARVEL_GENERATED_INCLUDE}/tarvel/tarvel_version.h @ONLY)
