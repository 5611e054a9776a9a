# Installation: the shared library, its header, the CMake package
# (find_package(tarvel) gives tarvel::tarvel), a pkg-config file, and the
# command-line tool with the drive simulator beside it for --sim.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tarvel EXPORT tarvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvel/tarvel.h ${PROJECT_BINARY_DIR}/include/tarvel/tarvel_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvel)

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarvel)
install(EXPORT tarvelTargets NAMESPACE tarvel:: DESTINATION ${_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/tarvelConfig.cmake ${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
  DESTINATION ${_cmake_dir})

# The .pc file finds its prefix from its own place, so any install prefix works.
string(REGEX REPLACE "[^/]+" ".." TARVEL_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvel.pc.in ${PROJECT_BINARY_DIR}/tarvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(_program tarvel_cli tarvel-drive-sim)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
