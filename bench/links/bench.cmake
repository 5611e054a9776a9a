# read_int and text transfers beside the raw round trip, in alternating
# blocks on serial, PCAN and cxcan links to simulated drives in processes of
# their own (./run bench).
if(NOT WIN32)
  add_executable(bench_links
    ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fresh_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raw_round_trip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
  target_link_libraries(bench_links PRIVATE tarvel_static tarvel_simcan tarvel_sim_process tarvel_warnings)
  target_include_directories(bench_links PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
