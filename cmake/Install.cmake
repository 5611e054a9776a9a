# Installation: the shared library, its header, the CMake package
# (find_package(tarvel) gives tarvel::tarvel), a pkg-config file, and the
# command-line tool with the drive simulator beside it for --sim.
#
# Every rule belongs to one component, and each component becomes one package
# (cmake/Packaging.cmake): `runtime` the library, `dev` what a program is
# built with, `tools` the tool and the simulator. `cmake --install` without
# --component installs all three.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tarvel EXPORT tarvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvel/tarvel.h ${PROJECT_BINARY_DIR}/include/tarvel/tarvel_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvel COMPONENT dev)

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarvel)
install(EXPORT tarvelTargets NAMESPACE tarvel:: DESTINATION ${_cmake_dir} COMPONENT dev)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/tarvelConfig.cmake ${PROJECT_BINARY_DIR}/tarvelConfigVersion.cmake
  DESTINATION ${_cmake_dir} COMPONENT dev)

# The .pc file finds its prefix from its own place, so any install prefix works.
string(REGEX REPLACE "[^/]+" ".." TARVEL_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvel.pc.in ${PROJECT_BINARY_DIR}/tarvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

foreach(_program tarvel_cli tarvel-drive-sim)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

if(NOT CMAKE_CROSSCOMPILING)
  # Man pages made from the programs' own --help when they are installed, so
  # they say what the installed programs say (skipped without help2man).
  foreach(_page "tarvel_cli:tarvel:talk to a servo drive over RS-232, CAN or Bluetooth LE"
                "tarvel-drive-sim:tarvel-drive-sim:a simulated servo drive for tests and demos")
    string(REPLACE ":" ";" _page "${_page}")
    list(GET _page 0 _target)
    list(GET _page 1 _name)
    list(GET _page 2 _what)
    if(TARGET ${_target})
      install(CODE "
        set(TARVEL_MAN_PROGRAM \"$<TARGET_FILE:${_target}>\")
        set(TARVEL_MAN_NAME \"${_name}\")
        set(TARVEL_MAN_WHAT \"${_what}\")
        set(TARVEL_MAN_VERSION \"${PROJECT_VERSION}\")
        set(TARVEL_MAN_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/install_man_page.cmake\")"
        COMPONENT tools)
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tarvel.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvel COMPONENT tools)
endif()
