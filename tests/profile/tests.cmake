# The CiA 402 description of profile/ agrees with itself and with the
# statuswords the simulator shows (native only, like the simulator).
if(NOT WIN32)
  tarvel_add_test(test_cia402_profile SOURCES profile/cia402_profile_test.cpp LIBS tarvel_drive_sim)
endif()
