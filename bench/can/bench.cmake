# read_int over the simulated PCAN-USB and cxcan adapters on the virtual CAN
# bus, beside the raw round trip of the same frames through the same hub. Hub
# and drive run as tarvel-drive-sim processes, so that the processor time this
# process spends is the library's (and its stand-in vendor library's) alone.
if(NOT WIN32)
  add_executable(bench_can
    ${CMAKE_CURRENT_LIST_DIR}/can_bench.cpp
    ${PROJECT_SOURCE_DIR}/tools/posix/sim_process.cpp)
  target_link_libraries(bench_can PRIVATE tarvel_static tarvel_simcan benchmark::benchmark)
  target_include_directories(bench_can PRIVATE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/sim)
  target_compile_definitions(bench_can PRIVATE TARVEL_SIM_BUILD_PATH="$<TARGET_FILE:tarvel-drive-sim>")
  add_dependencies(bench_can tarvel-drive-sim)
endif()
