# The serial-port layer: portable pieces and the OS family's implementation.
target_sources(tarvel_platform PRIVATE
  platform/call_gate.cpp
  platform/serial_errors.cpp
  platform/${TARVEL_PLATFORM}/serial_port.cpp
)
if(WIN32)
  target_sources(tarvel_platform PRIVATE platform/win32/port_listing.cpp)
  list(APPEND TARVEL_PLATFORM_LIBS setupapi)
else()
  # Descriptors of our own above the standard streams (POSIX; the pipe with
  # close-on-exec from the start needs Linux), the port listing over sysfs.
  target_sources(tarvel_platform PRIVATE
    platform/posix/descriptors.cpp
    platform/linux/pipe.cpp
    platform/linux/tty_listing.cpp)
endif()
