# Checks that a Windows binary imports from Windows system DLLs only (plus the
# names in ALLOW), so that it runs on a machine with no MinGW runtime: the C++
# runtime, libgcc and winpthread must be linked in statically.
#   cmake -DFILE=x.dll -DDUMP=x86_64-w64-mingw32-objdump [-DALLOW=a.dll;b.dll] -P check_dll_deps.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dlls
  kernel32.dll kernelbase.dll ntdll.dll msvcrt.dll ucrtbase.dll
  advapi32.dll setupapi.dll cfgmgr32.dll ws2_32.dll iphlpapi.dll bcrypt.dll
  user32.dll shell32.dll ole32.dll oleaut32.dll combase.dll
  bluetoothapis.dll bthprops.cpl hid.dll winusb.dll)

execute_process(COMMAND ${DUMP} -p ${FILE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DUMP} -p ${FILE} failed: ${rc}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" rows "${out}")
if(NOT rows)
  message(FATAL_ERROR "${FILE} imports no DLL at all: not a linked Windows binary?")
endif()

string(TOLOWER "${ALLOW}" allow)
set(foreign "")
set(imports "")
foreach(r ${rows})
  string(REGEX REPLACE "^DLL Name: " "" name "${r}")
  string(STRIP "${name}" name)
  list(APPEND imports ${name})
  string(TOLOWER "${name}" lower)
  # The Universal CRT comes as api-ms-win-crt-*.dll forwarders.
  if(lower MATCHES "^api-ms-win-")
    continue()
  endif()
  if(NOT lower IN_LIST system_dlls AND NOT lower IN_LIST allow)
    list(APPEND foreign ${name})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${FILE} imports DLLs that are not part of Windows: ${foreign}\n"
    " (all imports: ${imports}). Link that runtime statically; a new Windows "
    "system DLL goes into the list in ${CMAKE_CURRENT_LIST_FILE}.")
endif()
message(STATUS "${FILE} imports Windows system DLLs only: ${imports}")
