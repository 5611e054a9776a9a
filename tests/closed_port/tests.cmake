# What a closed or hung-up serial port reports, over pseudo-terminals.
if(NOT WIN32)
  tarvel_add_test(test_closed_port
    SOURCES closed_port/closed_port_test.cpp
    LABELS concurrency)
endif()
