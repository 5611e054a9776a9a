# The command-line tool, run as a user would: against the drive simulator
# on a pseudo-terminal (POSIX only) and with wrong command lines.
if(WIN32 OR NOT EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  return()
endif()

# tarvel_tool_test(NAME RC ARGS [OUT regex] [ERR regex] [NOT_OUT regex])
function(tarvel_tool_test name rc args)
  cmake_parse_arguments(T "" "OUT;ERR;NOT_OUT" "" ${ARGN})
  set(defs -DTOOL=$<TARGET_FILE:tarvel_cli> "-DARGS=${args}" -DRC=${rc})
  foreach(k OUT ERR NOT_OUT)
    if(DEFINED T_${k})
      list(APPEND defs "-D${k}=${T_${k}}")
    endif()
  endforeach()
  add_test(NAME tool_${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_SOURCE_DIR}/tool/run_tool.cmake)
  set_tests_properties(tool_${name} PROPERTIES LABELS tool TIMEOUT 150)
endfunction()

# Usage: exit 2 before anything runs.
tarvel_tool_test(help 0 "--help" OUT "usage: tarvel.*move DEG.*--sim")
tarvel_tool_test(command_help 0 "move --help" OUT "usage: tarvel .* move DEG\n.*statusword bit 10")
tarvel_tool_test(help_command 0 "help write" OUT "usage: tarvel .* write NODE INDEX TYPE VALUE")
tarvel_tool_test(no_command 2 "--sim" ERR "no command given")
tarvel_tool_test(unknown_command 2 "--sim frobnicate" ERR "unknown command frobnicate")
tarvel_tool_test(unknown_option 2 "--sim --fast status" ERR "unknown option --fast")
tarvel_tool_test(needs_link 2 "status" ERR "needs a link")
tarvel_tool_test(two_links 2 "--sim --serial /dev/null status" ERR "only one link")
tarvel_tool_test(bad_index 2 "--sim read 1 0x6061 I8" ERR "INDEX must look like 0x606100 or 0x6061:00: 0x6061")
tarvel_tool_test(bad_value 2 "--sim move ninety" ERR "move: DEG must be a 32-bit integer: ninety")
tarvel_tool_test(missing_arg 2 "--sim read 1 0x606100" ERR "read needs TYPE")
tarvel_tool_test(can_needs_rate 2 "--pcan USB0 status" ERR "needs --rate")
# A usage error anywhere on the line: nothing runs, not even the first command.
tarvel_tool_test(usage_before_run 2 "--sim status move" ERR "move needs DEG" NOT_OUT "statusword")

# Calls against the simulator.
tarvel_tool_test(name_status 0 "--sim name status"
  OUT "name: [^\n]+\nstatusword: 0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F] \\([a-z ]+\\)\n")
tarvel_tool_test(json 0 "--sim --json status"
  OUT "^{\"ok\":true,\"data\":[0-9]+,\"unit\":null,\"error\":null}\n$")
tarvel_tool_test(write_read 0 "--sim write 1 0x6060:00 I8 3 read 1 0x606000 I8 mode"
  OUT "0x6060:00 <- 3\n0x6060:00 = 3\nmode: 3 \\(profile velocity\\)\n")
tarvel_tool_test(encoder 0 "--sim encoder" OUT "encoder resolution: [1-9][0-9]*\n")
tarvel_tool_test(bad_type 1 "--sim read 1 0x604100 Integer16" ERR "tarvel: invalid data type: Integer16\n")
tarvel_tool_test(json_failure 1 "--sim --json read 1 0x604100 u16"
  OUT "{\"ok\":false,\"data\":null,\"unit\":null,\"error\":\"invalid data type: u16\"}" ERR "invalid data type: u16")
tarvel_tool_test(q_max_range 1 "--sim q-max 4096" ERR "q_max out of range, min 0, max 2048")
# The first failure stops the run: status after it does not run.
tarvel_tool_test(stops_at_failure 1 "--sim q-max 4096 status" NOT_OUT "statusword")
tarvel_tool_test(no_such_port 1 "--serial /nonexistent/tty0 status" ERR "tarvel: .+")
tarvel_tool_test(demo 0 "--sim name status mode 1 enable move 90 position"
  OUT "enable: 0x[0-9A-F]+ \\(operation enabled\\)\nmove: reached (89|90|91) deg in [0-9.]+ s\nposition: (89|90|91) deg\n")
tarvel_tool_test(move_needs_enable 1 "--sim move 90" ERR "move needs operation enabled")
