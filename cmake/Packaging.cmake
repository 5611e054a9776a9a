# What a user installs, made by CPack from the install components of
# Install.cmake (`./run package` runs it on the linux and windows builds):
# - Linux: Debian packages, one per component: libtarvel0 (the library,
#   stripped, its debug information in libtarvel0-dbgsym), libtarvel-dev and
#   tarvel (the tool and the simulator, with tarvel-dbgsym).
# - Windows: one zip with the DLL, its import libraries (tarvel.lib for
#   Visual Studio's linker, libtarvel.dll.a for MinGW's), tarvel.def, the
#   headers, the C# declarations, the tool, the simulator and tarvel-demo.
# The Python wheels are made from these by packaging/make_packages.sh.

# The C# declarations of the exports, written from the header whenever it
# changes, so they cannot lag behind it.
include(${PROJECT_SOURCE_DIR}/cmake/CSharpDeclarations.cmake)
tarvel_csharp_declarations(${PROJECT_SOURCE_DIR}/include/tarvel/tarvel.h ${PROJECT_BINARY_DIR}/csharp/Tarvel.cs)

set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VENDOR "the tarvel developers")
set(CPACK_PACKAGE_CONTACT "tarvel developers <tarvel-dev@tarvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "servo drive access over RS-232, CAN and Bluetooth LE")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tarvel.example/")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  install(FILES ${TARVEL_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(TARVEL_MSVC_IMPORT_LIB)
    install(FILES ${TARVEL_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/csharp/Tarvel.cs DESTINATION csharp COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.md DESTINATION . COMPONENT dev)
  # The demo tool: the test variant with the simulated CAN adapters, so a
  # Windows user can try everything without hardware. Only in the zip.
  if(TARGET tarvel_demo)
    install(TARGETS tarvel_demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo EXCLUDE_FROM_ALL)
  endif()

  set(CPACK_GENERATOR ZIP)
  # One zip of the four components (demo is installed only here).
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL runtime dev tools demo)
  set(CPACK_PACKAGE_FILE_NAME tarvel-${PROJECT_VERSION}-windows-x64)
  # MinGW's strip: the DLL and the programs without their debug information.
  set(CPACK_STRIP_FILES ON)
elseif(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Written uncompressed: packaging/make_packages.sh finishes each package and
  # compresses it then, once.
  set(CPACK_DEBIAN_COMPRESSION_TYPE none)
  # Depends from the ELF files (dpkg-shlibdeps), the shlibs file of the
  # library, and the debug information split into -dbgsym packages (which
  # also strips the files of the packages themselves).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(_runtime libtarvel${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_runtime})
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "servo drive access over RS-232, CAN and Bluetooth LE (library)
libtarvel talks to a servo drive over an RS-232 port, a PCAN-USB adapter or
a cxcan USB CAN adapter with CANopen SDO transfers, through 37 plain C
functions that answer with a JSON text. The CAN links load the adapter
vendor's library at run time; Bluetooth LE goes through BlueZ.
.
This package holds the shared library.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtarvel-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_runtime} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "servo drive access over RS-232, CAN and Bluetooth LE (development files)
libtarvel talks to a servo drive over an RS-232 port, a PCAN-USB adapter or
a cxcan USB CAN adapter with CANopen SDO transfers, through 37 plain C
functions that answer with a JSON text.
.
This package holds the header tarvel/tarvel.h, the CMake package
(find_package(tarvel)) and the pkg-config file tarvel.pc.")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarvel)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION "servo drive command-line tool and drive simulator
tarvel reads and writes a servo drive's objects, moves the axis, watches and
records values and traces every frame, over RS-232, PCAN-USB, a cxcan USB
CAN adapter or Bluetooth LE. tarvel-drive-sim is a simulated drive for tests
and demos (tarvel --sim).")

  # Every package carries its copyright file and changelog (Debian policy).
  set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  # Dated by the commits (the changelog by the last, the copyright by the
  # first and the last), so a rebuild of the same tree gives the same files.
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%cD
    OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log --max-parents=0 --format=%cd --date=format:%Y
    OUTPUT_VARIABLE _first OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR _date STREQUAL "")
    string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  string(REGEX MATCH "[0-9][0-9][0-9][0-9]" _last "${_date}")
  string(REGEX MATCHALL "[0-9]+" _first "${_first}")
  list(SORT _first COMPARE NATURAL)
  list(POP_FRONT _first _first)
  set(TARVEL_COPYRIGHT_YEARS ${_last})
  if(_first AND NOT _first STREQUAL _last)
    set(TARVEL_COPYRIGHT_YEARS ${_first}-${_last})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
  file(CONFIGURE OUTPUT ${_changelog} CONTENT "tarvel (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${_date}
")
  execute_process(COMMAND gzip -9nc ${_changelog} OUTPUT_FILE ${_changelog}.gz RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip of the Debian changelog failed")
  endif()
  foreach(_component runtime dev tools)
    string(TOUPPER ${_component} _c)
    set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${_c}_PACKAGE_NAME})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${_doc} COMPONENT ${_component})
    install(FILES ${_changelog}.gz DESTINATION ${_doc} COMPONENT ${_component})
  endforeach()
endif()

include(CPack)
