# The drive's side of a Bluetooth LE link: the answer sender in the simulator
# library (the GATT socket of tarvel-drive-sim, sim/bluez/, uses it too), and
# the drive as a peripheral on the simulated stack of the test variant
# (in-process): library tarvel_drive_sim_ble for tests and demos that open
# Bluetooth LE links.
target_sources(tarvel_drive_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/answer_sender.cpp)
if(TARGET tarvel_static)
  add_library(tarvel_drive_sim_ble STATIC ${CMAKE_CURRENT_LIST_DIR}/peripheral.cpp)
  target_include_directories(tarvel_drive_sim_ble PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tarvel_drive_sim_ble PUBLIC tarvel_drive_sim tarvel_static)
endif()
