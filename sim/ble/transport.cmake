# The drive's side of a Bluetooth LE link: the answer sender in the simulator
# library (the GATT socket of tarvel-drive-sim, sim/bluez/, uses it too), and
# the drive as a peripheral on the simulated stack of the test variant
# (in-process): library tarvel_drive_sim_ble for tests and demos that open
# Bluetooth LE links. The peripheral compiles against the simulated stack's
# headers only; whoever links it links the stack too, through a variant of the
# library (tarvel_static, or the Windows Runtime variant of tests/winrt). An
# object library, so that its objects come before either variant on the link
# line.
target_sources(tarvel_drive_sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/answer_sender.cpp)
if(TARGET tarvel_platform_sim)
  add_library(tarvel_platform_sim_headers INTERFACE)
  # Through an interface library the stack's object files stay out.
  target_link_libraries(tarvel_platform_sim_headers INTERFACE tarvel_platform_sim)
  add_library(tarvel_drive_sim_ble OBJECT ${CMAKE_CURRENT_LIST_DIR}/peripheral.cpp)
  target_link_libraries(tarvel_drive_sim_ble PUBLIC tarvel_drive_sim tarvel_platform_sim_headers PRIVATE tarvel_warnings)
endif()
