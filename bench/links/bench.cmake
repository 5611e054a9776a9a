# read_int and text transfers beside the raw round trip, on serial, PCAN and
# cxcan links to simulated drives in processes of their own (./run bench).
if(NOT WIN32)
  add_executable(bench_links
    ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_reporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fresh_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raw_round_trip.cpp
    ${PROJECT_SOURCE_DIR}/tools/posix/sim_process.cpp)
  target_link_libraries(bench_links PRIVATE tarvel_static tarvel_simcan benchmark::benchmark)
  target_include_directories(bench_links PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/sim)
  target_compile_definitions(bench_links PRIVATE TARVEL_SIM_BUILD_PATH="$<TARGET_FILE:tarvel-drive-sim>")
  add_dependencies(bench_links tarvel-drive-sim)
endif()
