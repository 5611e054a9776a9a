# The serial-port layer: portable pieces and the OS family's implementation.
target_sources(tarvel_objects PRIVATE
  platform/call_gate.cpp
  platform/serial_errors.cpp
  platform/${TARVEL_PLATFORM}/serial_port.cpp
)
if(WIN32)
  target_sources(tarvel_objects PRIVATE platform/win32/port_listing.cpp)
  list(APPEND TARVEL_PLATFORM_LIBS setupapi)
else()
  target_sources(tarvel_objects PRIVATE platform/posix/descriptors.cpp platform/posix/tty_listing.cpp)
endif()
