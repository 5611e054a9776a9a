# The command-line tool, run as a user would: against the drive simulator
# on a pseudo-terminal and on the virtual CAN bus (POSIX only), and with wrong
# command lines.
if(WIN32)
  return()
endif()

# tarvel_tool_test(NAME RC ARGS [DEMO] [BUS] [OUT regex] [ERR regex] [NOT_OUT regex])
#   DEMO  runs tarvel-demo, the tool on the test and demo variant of the library
#   BUS   runs tarvel-demo on a virtual CAN bus started around it, with the
#         drives of the CAN end-to-end tests (node 1 answers, node 4 is silent)
function(tarvel_tool_test name rc args)
  cmake_parse_arguments(T "DEMO;BUS" "OUT;ERR;NOT_OUT" "" ${ARGN})
  if(T_BUS)
    set(tool ${PROJECT_SOURCE_DIR}/tests/can_e2e/with_can_bus.sh)
    set(args "$<TARGET_FILE:tarvel-drive-sim> -- $<TARGET_FILE:tarvel_demo> ${args}")
  elseif(T_DEMO)
    set(tool $<TARGET_FILE:tarvel_demo>)
  else()
    set(tool $<TARGET_FILE:tarvel_cli>)
  endif()
  set(defs -DTOOL=${tool} "-DARGS=${args}" -DRC=${rc})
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

# --sim=serial is --sim.
tarvel_tool_test(sim_serial 0 "--sim=serial status" OUT "statusword: 0x[0-9A-F]+ ")
tarvel_tool_test(sim_unknown 2 "--sim=usb status" ERR "--sim=usb is not known")

# The product tool has no simulated CAN adapters: it says where they are, and
# its CAN links reach for the vendor libraries this build does not carry.
tarvel_tool_test(sim_can_product 2 "--sim=can status" ERR "--sim=can needs .* tarvel-demo")
tarvel_tool_test(pcan_product 1 "--pcan USB0 --rate 500K status" ERR "read embedded dll failed: ")
tarvel_tool_test(cxcan_product 1 "--cxcan CAN1 --rate 500K status" ERR "read embedded dll")
tarvel_tool_test(pcan_bad_rate 1 "--pcan USB0 --rate 500k status" ERR "invalid rate: 500k")
tarvel_tool_test(pcan_bad_bus 1 "--pcan usb0 --rate 500K status" ERR "invalid USB bus: usb0")

# tarvel-demo is built wherever the simulator is (tools/ comes after tests/).
if(NOT TARGET tarvel-drive-sim)
  return()
endif()
tarvel_tool_test(sim_can_help 0 "--help" DEMO OUT "usage: tarvel-demo.*--sim=can .*TARVEL_SIM_CAN_HUB")
# --sim=can and --sim=cxcan: hub and drive started by the tool, the library
# through the simulated adapters. Reads, writes, a text and a move, each over
# both adapters.
foreach(_bus can cxcan)
  tarvel_tool_test(sim_${_bus}_read_write 0
    "--sim=${_bus} name write 1 0x6060:00 I8 3 read 1 0x606000 I8 write-text 1 0x2100:00 eight+bytes read-text 1 0x210000"
    DEMO OUT "name: Tarvel simulated servo drive\n0x6060:00 <- 3\n0x6060:00 = 3\n.*0x2100:00 = \"eight\\+bytes\"\n$")
  tarvel_tool_test(sim_${_bus}_move 0 "--sim=${_bus} mode 1 enable move 90 position"
    DEMO OUT "enable: 0x[0-9A-F]+ \\(operation enabled\\)\nmove: reached (89|90|91) deg in [0-9.]+ s\nposition: (89|90|91) deg\n")
endforeach()
# The simulated drive takes the tool's node number.
tarvel_tool_test(sim_can_node 0 "--sim=can --node 7 read 7 0x606000 I8 status" DEMO OUT "statusword: ")
tarvel_tool_test(sim_can_other_node 1 "--sim=can --node 7 read 1 0x606000 I8" DEMO ERR "no acknowledge from device")
tarvel_tool_test(sim_can_json 0 "--sim=can --json position"
  DEMO OUT "^{\"ok\":true,\"data\":0,\"unit\":\"deg\",\"error\":null}\n$")

# --pcan and --cxcan on a bus the tool did not start (TARVEL_SIM_CAN_HUB).
tarvel_tool_test(pcan_on_bus 0 "--pcan USB1 --rate 250K name status" BUS
  OUT "name: Tarvel simulated servo drive\nstatusword: ")
tarvel_tool_test(cxcan_on_bus 0 "--cxcan CAN2 --rate 1000K write 1 0x6060:00 I8 1 mode" BUS OUT "mode: 1 ")
tarvel_tool_test(pcan_silent_node 1 "--pcan USB0 --rate 500K --node 4 status" BUS ERR "no acknowledge from device")
