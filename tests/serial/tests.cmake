# The serial layer and the RS-232 driver: against pseudo-terminals natively,
# open failures and the listing on Windows.
if(WIN32)
  tarvel_add_test(test_serial SOURCES serial/win32_serial_test.cpp)
else()
  tarvel_add_test(test_serial
    SOURCES serial/rs232_driver_test.cpp serial/tty_listing_test.cpp)
  tarvel_add_test(test_serial_close
    SOURCES serial/rs232_close_test.cpp serial/call_gate_test.cpp
    LABELS concurrency)
endif()
