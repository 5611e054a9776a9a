tarvel_add_test(test_motion
  SOURCES
    motion/scripted_drive.cpp
    motion/conversions_test.cpp
    motion/motion_calls_test.cpp
    motion/ranges_test.cpp)
