# The drive simulator on the virtual CAN bus (sim/canbus/): the framing and the
# bus node in the simulator library, the --can and --can-hub transports in the
# executable.
target_sources(tarvel_drive_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/can_framing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/can_node.cpp)
target_link_libraries(tarvel_drive_sim PUBLIC tarvel_simcan)
target_sources(tarvel-drive-sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/can_transport.cpp)
