# The soak: host threads on every kind of link while the drive shows faults
# (./run soak SECONDS; ./run test runs a short one). Native only: the drives
# run in this process on ptys, a virtual CAN bus and the simulated stack.
if(NOT WIN32)
  add_executable(tarvel-soak
    soak/soak_main.cpp soak/soak_link.cpp soak/soak_worker.cpp soak/fault_phases.cpp
    soak/soak_stats.cpp soak/process_usage.cpp soak/envelope_reading.cpp)
  target_link_libraries(tarvel-soak PRIVATE tarvel_static tarvel_drive_sim tarvel_drive_sim_ble)
  target_include_directories(tarvel-soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/sim)
endif()
