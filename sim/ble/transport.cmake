# The drive as a Bluetooth LE peripheral on the simulated stack of the test
# variant (in-process only, so no transport of tarvel-drive-sim): library
# tarvel_drive_sim_ble for tests and demos that open Bluetooth LE links. It
# compiles against the simulated stack's headers only; whoever links it links
# the stack too, through a variant of the library (tarvel_static, or the
# Windows Runtime variant of tests/winrt). An object library, so that its
# objects come before either variant on the link line.
if(TARGET tarvel_platform_sim)
  add_library(tarvel_platform_sim_headers INTERFACE)
  # Through an interface library the stack's object files stay out.
  target_link_libraries(tarvel_platform_sim_headers INTERFACE tarvel_platform_sim)
  add_library(tarvel_drive_sim_ble OBJECT ${CMAKE_CURRENT_LIST_DIR}/peripheral.cpp)
  target_link_libraries(tarvel_drive_sim_ble PUBLIC tarvel_drive_sim tarvel_platform_sim_headers PRIVATE tarvel_warnings)
endif()
