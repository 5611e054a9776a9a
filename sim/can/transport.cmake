# The drive simulator on the virtual CAN bus (sim/canbus/): the framing and the
# bus node in the simulator library, the --can and --can-hub transports in the
# executable. The transports are an object library of their own so that
# tests/can_platform runs them as tarvel-drive-sim does.
target_sources(tarvel_drive_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/can_framing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/can_node.cpp)
target_link_libraries(tarvel_drive_sim PUBLIC tarvel_simcan)
add_library(tarvel_drive_sim_can_transport OBJECT ${CMAKE_CURRENT_LIST_DIR}/can_transport.cpp)
target_link_libraries(tarvel_drive_sim_can_transport PUBLIC tarvel_drive_sim PRIVATE tarvel_warnings)
target_link_libraries(tarvel-drive-sim PRIVATE tarvel_drive_sim_can_transport)
