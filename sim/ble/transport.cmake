# The drive as a Bluetooth LE peripheral on the simulated stack of the test
# variant (in-process only, so no transport of tarvel-drive-sim): library
# tarvel_drive_sim_ble for tests and demos that open Bluetooth LE links.
if(TARGET tarvel_static)
  add_library(tarvel_drive_sim_ble STATIC ${CMAKE_CURRENT_LIST_DIR}/peripheral.cpp)
  target_include_directories(tarvel_drive_sim_ble PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tarvel_drive_sim_ble PUBLIC tarvel_drive_sim tarvel_static)
endif()
