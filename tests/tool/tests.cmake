# The command-line tool, run as a user would: against the drive simulator
# on a pseudo-terminal and on the virtual CAN bus (POSIX only), and with wrong
# command lines.

# The tool's JSON reader (made in tools/, which comes later), natively and
# under Wine.
tarvel_add_test(test_tool_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_reader_test.cpp LIBS tarvel_tool_json LABELS tool)
# Pieces of the tool on their own, natively and under Wine (the tool's code on
# the test variant, as the test support links it).
if(TARGET tarvel-drive-sim)
  tarvel_add_test(test_tool_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_frame_test.cpp
    LIBS tarvel_demo_code LABELS tool)
endif()

if(WIN32)
  # Under Wine: tarvel-demo.exe starts the Windows simulator (hub and drive)
  # on the virtual CAN bus; --sim (serial) says what it would need instead.
  # tools/ comes after tests/: tarvel-demo is built wherever the simulator is.
  if(NOT TARGET tarvel-drive-sim)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _wrap)
  function(tarvel_wine_tool_test name rc args)
    cmake_parse_arguments(T "" "OUT;ERR;NOT_ERR" "" ${ARGN})
    set(defs -DTOOL=$<TARGET_FILE:tarvel_demo> "-DWRAP=${_wrap}" "-DARGS=${args}" -DRC=${rc})
    foreach(k OUT ERR NOT_ERR)
      if(DEFINED T_${k})
        list(APPEND defs "-D${k}=${T_${k}}")
      endif()
    endforeach()
    add_test(NAME tool_${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_SOURCE_DIR}/tool/run_tool.cmake)
    set_tests_properties(tool_${name} PROPERTIES LABELS tool TIMEOUT 200)
  endfunction()
  tarvel_wine_tool_test(wine_version 0 "--version"
    OUT "^tarvel-demo ${PROJECT_VERSION}\r?\nlibrary: libtarvel_sim ${PROJECT_VERSION}, [^\n]+\r?\npcan vendor library: carried inside the library [^\n]+\r?\ncxcan vendor library: carried inside the library [^\n]+\r?\n$")
  foreach(_bus can cxcan)
    tarvel_wine_tool_test(wine_sim_${_bus}_move 0 "--sim=${_bus} name status mode 1 enable move 90 position"
      OUT "name: Tarvel simulated servo drive\r?\nstatusword: 0x0240 \\(switch on disabled\\)\r?\nmode <- 1 \\(profile position\\)\r?\nenable: 0x[0-9A-F]+ \\(operation enabled\\)\r?\nmove: reached (89|90|91) deg in [0-9.]+ s\r?\nposition: (89|90|91) deg\r?\n$")
  endforeach()
  tarvel_wine_tool_test(wine_sim_serial 2 "--sim status" ERR "--sim \\(serial\\) is not available on Windows.*virtual COM port")
  tarvel_wine_tool_test(wine_trace 0 "--sim=can --trace read 1 0x6041:00 U16"
    ERR "TX 601     \\[8\\]  40 41 60 00 00 00 00 00  read 0x6041:00\r?\n[^\n]+RX 581     \\[8\\]  4B 41 60 00 40 02 00 00  read 0x6041:00 = 0x0240")
  tarvel_wine_tool_test(wine_abort_meaning 1 "--sim=cxcan read 1 0x9999:00 U16"
    ERR "0x06020000: object does not exist in the object dictionary")
  tarvel_wine_tool_test(wine_scan 0 "--sim=can --nodes 1,3 scan 1-4"
    OUT "^node 1: [^\n]+\nnode 3: [^\n]+\nscan: 2 nodes answered in 1-4\r?\n$")
  tarvel_wine_tool_test(wine_status_fault 0 "--sim=can --fault 0x3210 status"
    OUT "statusword: 0x0208 \\(fault\\)\r?\nerror code: 0x3210 DC link over-voltage")
  # A read says what came, without the library's Info records; the bus says where it is.
  tarvel_wine_tool_test(wine_read_says_what_came 1 "--sim=can read 1 0x1008:00 U32"
    ERR "^tarvel-demo: the virtual CAN bus is at 127.0.0.1:[0-9]+; [^\n]+\r?\ntarvel-demo: invalid function code: the drive answered a text transfer of 28 bytes; use read-text 1 0x1008:00\r?\n$")
  tarvel_wine_tool_test(wine_target_out_of_range 1 "--sim=can --trace target 2147483647"
    ERR "target position out of range: 2147483647 deg is 59652323528 increments" NOT_ERR "write 0x607A")
  # Objects by name, and NMT and the bus view through the stand-ins' bus.
  tarvel_wine_tool_test(wine_read_by_name 0 "--sim=can --quiet read 1 Statusword read 1 identity_object.vendor-id"
    OUT "^0x6041:00 Statusword = 576 \\(0x0240\\)\r?\n0x1018:01 Identity object.Vendor-ID = 0\r?\n$")
  tarvel_wine_tool_test(wine_objects 0 "objects status" OUT "^0x6041:00  Statusword  UNSIGNED16  ro\r?\nobjects: 1 of 64 in the built-in drive's EDS\r?\n$")
  tarvel_wine_tool_test(wine_nmt_reset_boot_up 0 "--sim=can --quiet nmt reset 1 --seconds 1 monitor"
    OUT "^nmt: reset node 1\r?\n\\([0-9.]+\\) RX 701     \\[1\\]  00  boot-up of node 1\r?\nmonitor: 1 frame in [0-9.]+ s\r?\n$")
  tarvel_wine_tool_test(wine_trace_can_others 0 "--sim=cxcan --quiet --trace write 1 Producer_heartbeat_time 20 watch --every 100 --count 3 Statusword"
    ERR "RX 701     \\[1\\]  7F  heartbeat of node 1: pre-operational \\(not the tool's\\)\r?\n\\([0-9.]+\\) TX 601 ")
  # Sessions: Ctrl-C and a timed-out move with the native simulator on a COM
  # port of the prefix; record + plot over the simulated CAN bus.
  find_program(TARVEL_PYTHON3 python3)
  set(TARVEL_NATIVE_SIM ${PROJECT_SOURCE_DIR}/build/linux/sim/tarvel-drive-sim
      CACHE FILEPATH "The native drive simulator the Windows end-to-end tests run")
  if(TARVEL_PYTHON3)
    add_test(NAME tool_wine_interrupt
      COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/interrupt_test.py --sim ${TARVEL_NATIVE_SIM}
        --wine-prefix ${CMAKE_BINARY_DIR}/wineprefix --com 14 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarvel_cli>)
    add_test(NAME tool_wine_record_plot
      COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/record_plot_test.py --sim ${TARVEL_NATIVE_SIM}
        --link=--sim=can ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarvel_demo>)
    # --node in every order, Ctrl-C and the output closing, and the refusals,
    # each on a COM port of its own.
    set(_com 15)
    foreach(_session node_order stop_signals refusals)
      add_test(NAME tool_wine_${_session}
        COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/${_session}_test.py --sim ${TARVEL_NATIVE_SIM}
          --wine-prefix ${CMAKE_BINARY_DIR}/wineprefix --com ${_com} ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:tarvel_cli>)
      set_tests_properties(tool_wine_${_session} PROPERTIES LABELS tool TIMEOUT 300)
      math(EXPR _com "${_com} + 1")
    endforeach()
    set_tests_properties(tool_wine_interrupt tool_wine_record_plot PROPERTIES LABELS tool TIMEOUT 300)
    # backup, restore and diff with the native simulator on a COM port of the
    # prefix, run by Debian's python3 (python-canopen's importer needs python-can).
    find_program(TARVEL_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(TARVEL_SYSTEM_PYTHON3)
      add_test(NAME tool_wine_backups
        COMMAND ${TARVEL_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/backup_test.py --sim ${TARVEL_NATIVE_SIM}
          --wine-prefix ${CMAKE_BINARY_DIR}/wineprefix --com 19 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarvel_cli>)
      set_tests_properties(tool_wine_backups PROPERTIES LABELS tool TIMEOUT 300
        ENVIRONMENT "TARVEL_SMALL_DRIVE=${PROJECT_SOURCE_DIR}/tests/sim/fixtures/small_drive.dcf;TARVEL_PYTHON_CANOPEN=${TARVEL_PYTHON_CANOPEN}")
      # The bus view of tarvel-demo.exe on the native simulator's bus, against the peers.
      add_test(NAME tool_wine_bus
        COMMAND ${TARVEL_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/bus_test.py --sim ${TARVEL_NATIVE_SIM}
          "--canopen=${TARVEL_PYTHON_CANOPEN}" --python-package ${PROJECT_SOURCE_DIR}/python
          --eds ${PROJECT_SOURCE_DIR}/data/tarvel-sim-drive.eds ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarvel_demo>)
      set_tests_properties(tool_wine_bus PROPERTIES LABELS tool TIMEOUT 300)
    endif()
  endif()
  return()
endif()

# tarvel_tool_test(NAME RC ARGS [DEMO] [BUS] [OUT regex] [ERR regex] [NOT_OUT regex] [NOT_ERR regex])
#   DEMO  runs tarvel-demo, the tool on the test and demo variant of the library
#   BUS   runs tarvel-demo on a virtual CAN bus started around it, with the
#         drives of the CAN end-to-end tests (node 1 answers, node 4 is silent)
function(tarvel_tool_test name rc args)
  cmake_parse_arguments(T "DEMO;BUS" "OUT;ERR;NOT_OUT;NOT_ERR" "" ${ARGN})
  if(T_BUS)
    set(tool ${PROJECT_SOURCE_DIR}/tests/can_e2e/with_can_bus.sh)
    set(args "$<TARGET_FILE:tarvel-drive-sim> -- $<TARGET_FILE:tarvel_demo> ${args}")
  elseif(T_DEMO)
    set(tool $<TARGET_FILE:tarvel_demo>)
  else()
    set(tool $<TARGET_FILE:tarvel_cli>)
  endif()
  set(defs -DTOOL=${tool} "-DARGS=${args}" -DRC=${rc})
  foreach(k OUT ERR NOT_OUT NOT_ERR)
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
tarvel_tool_test(help_command 0 "help write" OUT "usage: tarvel .* write NODE OBJECT \\[TYPE\\] VALUE")
tarvel_tool_test(no_command 2 "--sim" ERR "no command given")
tarvel_tool_test(unknown_command 2 "--sim frobnicate" ERR "unknown command frobnicate")
tarvel_tool_test(unknown_option 2 "--sim --fast status" ERR "unknown option --fast")
tarvel_tool_test(needs_link 2 "status" ERR "needs a link")
tarvel_tool_test(two_links 2 "--sim --serial /dev/null status" ERR "only one link")
tarvel_tool_test(bad_index 2 "--sim read 1 0x60610 I8" ERR "read: not an address: 0x60610 \\(0x6041, 0x6041:00 or 0x604100\\)")
tarvel_tool_test(bad_value 2 "--sim move ninety" ERR "move: DEG must be a whole number -2147483648 .. 2147483647: ninety")
tarvel_tool_test(missing_arg 2 "--sim read 1 0x5FFF00" ERR "read: 0x5FFF:00 is not in the built-in drive's EDS: give its TYPE after it")
tarvel_tool_test(missing_value 2 "--sim write 1 Controlword" ERR "write needs VALUE")
tarvel_tool_test(can_needs_rate 2 "--pcan USB0 status" ERR "needs --rate")
# A usage error anywhere on the line: nothing runs, not even the first command.
tarvel_tool_test(usage_before_run 2 "--sim status move" ERR "move needs DEG" NOT_OUT "statusword")

# Objects by the names of the drive's description (the built-in drive's EDS
# without --eds), typed by it; the forms with TYPE as they were.
set(_eds ${PROJECT_SOURCE_DIR}/tests/sim/fixtures/small_drive.dcf)
tarvel_tool_test(read_by_name 0 "--sim read 1 Statusword read 1 0x6041 read 1 identity_object.vendor-id read 1 0x6041:00 U16"
  OUT "^0x6041:00 Statusword = 576 \\(0x0240\\)\n0x6041:00 Statusword = 576 \\(0x0240\\)\n0x1018:01 Identity object.Vendor-ID = 0\n0x6041:00 = 576\n$")
tarvel_tool_test(read_text_by_name 0 "--sim read 1 manufacturer_device_name read-text 1 Manufacturer_device_name"
  OUT "^0x1008:00 Manufacturer device name = \"Tarvel simulated servo drive\"\n0x1008:00 = \"Tarvel simulated servo drive\"\n$")
tarvel_tool_test(read_hex 0 "--sim --hex read 1 Statusword" OUT "^0x6041:00 Statusword = 0x0240\n$")
tarvel_tool_test(write_by_name 0 "--sim write 1 Producer_heartbeat_time 1000 read 1 0x1017 write 1 Controlword 0x06 read 1 Statusword"
  OUT "^0x1017:00 Producer heartbeat time <- 1000 ms \\(0x03E8\\)\n0x1017:00 Producer heartbeat time = 1000 ms \\(0x03E8\\)\n0x6040:00 Controlword <- 6\n0x6041:00 Statusword = 561 \\(0x0231\\)\n$")
tarvel_tool_test(write_by_name_range 2 "--sim --trace write 1 Modes_of_operation 200"
  ERR "write: VALUE for 0x6060:00 Modes of operation \\(INTEGER8\\) must be -128 .. 127: 200" NOT_ERR "TX")
tarvel_tool_test(read_a_record 2 "--sim read 1 0x1018" ERR "read: 0x1018 Identity object is a RECORD: give a sub-index, e.g. 0x1018:01")
tarvel_tool_test(read_a_shared_name 2 "--sim read 1 Highest_sub-index_supported" ERR "names 8 objects: 0x1018:00 Identity object.Highest sub-index supported, ")
tarvel_tool_test(read_no_such_name 2 "--sim read 1 Sideways" ERR "read: no object named Sideways in the built-in drive's EDS")
tarvel_tool_test(read_text_of_a_number 2 "--sim read-text 1 Statusword" ERR "read-text: 0x6041:00 Statusword is UNSIGNED16: use read")
tarvel_tool_test(write_a_text 2 "--sim write 1 Manufacturer_device_name 5" ERR "write: 0x1008:00 Manufacturer device name is VISIBLE_STRING: write it with write-text")
# Types no call of the library moves are refused before anything is sent, never read as an int.
foreach(_unmoved Counter:INTEGER24 Total:UNSIGNED64 Ratio:REAL64)
  string(REPLACE ":" ";" _pair ${_unmoved})
  list(GET _pair 0 _name)
  list(GET _pair 1 _type)
  tarvel_tool_test(read_unmoved_${_name} 2 "--sim --trace --eds ${_eds} read 1 ${_name}"
    ERR "read: 0x[0-9A-F]+:00 ${_name} is ${_type}: no call of the library moves it" NOT_ERR "TX")
endforeach()
# With --sim the simulator is the drive of the file: REAL32 as its bits, a
# BOOLEAN, an OCTET_STRING; bytes the library would hand over changed are refused.
tarvel_tool_test(described_types 0 "--sim --eds ${_eds} read 1 Gain write 1 Gain 2.5 read 1 Gain read 1 Offset read 1 Enabled read 1 Serial"
  OUT "^0x2002:00 Gain = 1.5\n0x2002:00 Gain <- 2.5\n0x2002:00 Gain = 2.5\n0x2001:00 Offset = -5\n0x2003:00 Enabled = 1\n0x2008:00 Serial = 01 02 03\n$")
tarvel_tool_test(described_bytes_not_utf8 1 "--sim --eds ${_eds} read 1 Blob"
  ERR "^tarvel: 0x2009:00 Blob: the library gives DOMAIN bytes as text and has replaced those that are not UTF-8: the value cannot be read exactly\n$")
tarvel_tool_test(described_limit 1 "--sim --eds ${_eds} write 1 Gain 11" ERR "0x2002:00 Gain: 0x06090031: ")
tarvel_tool_test(described_not_a_real 2 "--sim --eds ${_eds} write 1 Gain 1e50" ERR "VALUE for 0x2002:00 Gain \\(REAL32\\) must be a number such as 1.5: 1e50")
tarvel_tool_test(watch_by_name 0 "--sim watch --count 1 Statusword Producer_heartbeat_time"
  OUT "^  time \\[s\\]  Statusword  Producer heartbeat time \\[ms\\]\n +0\\.000 +576 +0\n$")
tarvel_tool_test(watch_hex 0 "--sim --quiet --hex write 1 Test_I16 -1 write 1 Test_I8 -2 watch --count 1 Test_I16 Test_I8 Statusword"
  OUT "\n +0\\.000 +0xFFFF +0x00FE +0x0240\n$")
tarvel_tool_test(watch_a_text 2 "--sim watch Manufacturer_device_name" ERR "watch: 0x1008:00 Manufacturer device name is VISIBLE_STRING: watch and record read integers")
tarvel_tool_test(objects 0 "objects status" OUT "^0x6041:00  Statusword  UNSIGNED16  ro\nobjects: 1 of 64 in the built-in drive's EDS\n$")
tarvel_tool_test(objects_by_address 0 "--eds ${_eds} objects 0x1018" OUT "^0x1018:00  Identity object.Highest sub-index supported  UNSIGNED8   ro\n0x1018:01  Identity object.Vendor-ID                    UNSIGNED32  ro\n0x1018:02  Identity object.Product code                 UNSIGNED32  ro\nobjects: 3 of [0-9]+ in ")
tarvel_tool_test(objects_none 1 "objects sideways" ERR "objects: no object of the built-in drive's EDS matches sideways")
# Words shorter than an address prefix that still look like one (":", "a:").
tarvel_tool_test(objects_colon 1 "objects :" ERR "^tarvel: objects: no object of the built-in drive's EDS matches :\n$")
# A description without objects lists none, whatever the pattern.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/no_objects.eds "[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=0\n")
tarvel_tool_test(objects_of_none 1 "--eds ${CMAKE_CURRENT_BINARY_DIR}/no_objects.eds objects" ERR "^tarvel: objects: [^ ]+no_objects.eds has no objects\n$")
# A file without values (an EDS, not a DCF) neither restores nor compares: nothing is sent.
tarvel_tool_test(restore_no_values 1 "--sim --trace restore 1 ${PROJECT_SOURCE_DIR}/data/tarvel-sim-drive.eds"
  ERR "restore: [^\n]+tarvel-sim-drive.eds has no ParameterValue of an object to write; nothing was written\n$" NOT_ERR "TX")
tarvel_tool_test(diff_no_values 1 "--sim --trace diff 1 ${PROJECT_SOURCE_DIR}/data/tarvel-sim-drive.eds"
  ERR "diff: [^\n]+tarvel-sim-drive.eds has no ParameterValue of an object to compare; nothing was compared\n$" NOT_ERR "TX")
tarvel_tool_test(eds_after_a_command 2 "--sim status --eds ${_eds}" ERR "--eds [^ ]+ comes after a command: give it before the commands")
tarvel_tool_test(eds_unreadable 1 "--eds /nonexistent/drive.eds objects" ERR "^tarvel: /nonexistent/drive.eds: ")
# nmt and monitor talk to the CAN bus itself.
tarvel_tool_test(nmt_needs_can 2 "--sim nmt start 1" ERR "nmt talks to the CAN bus itself: give a CAN link")
tarvel_tool_test(bus_log_needs_can 2 "--sim --bus-log bus.log status" ERR "--bus-log belongs to a CAN link")

# The tool's version, the library's and the vendor libraries its CAN links would use.
tarvel_tool_test(version 0 "--version"
  OUT "^tarvel ${PROJECT_VERSION}\nlibrary: libtarvel ${PROJECT_VERSION}, the product code, linked in\npcan vendor library: [^\n]+\ncxcan vendor library: [^\n]+\n$")
# A value outside its type is a usage error, and nothing reaches the link.
tarvel_tool_test(value_out_of_range 2 "--sim --trace write 1 0x6040:00 U16 70000"
  ERR "write: VALUE for U16 must be 0 .. 65535: 70000" NOT_ERR "TX")
tarvel_tool_test(controlword_out_of_range 2 "--sim controlword -1" ERR "controlword: VALUE must be a 16-bit value 0 .. 65535: -1")
tarvel_tool_test(signed_out_of_range 2 "--sim write 1 0x2110:01 I8 128" ERR "VALUE for I8 must be -128 .. 127: 128")
# What is printed after a write is the value written, as the read-back shows.
tarvel_tool_test(write_prints_value 0 "--sim write 1 0x2110:05 U16 0xFFFF read 1 0x2110:05 U16"
  OUT "^0x2110:05 <- 65535\n0x2110:05 = 65535\n$")
# An abort is printed with its meaning; --json keeps the bare code.
tarvel_tool_test(abort_meaning 1 "--sim read 1 0x9999:00 U16"
  ERR "^tarvel: 0x06020000: object does not exist in the object dictionary\n$")
tarvel_tool_test(abort_json 1 "--sim --json read 1 0x2110:07 U8"
  OUT "\"error\":\"0x06090011\"" ERR "tarvel: 0x06090011: sub-index does not exist")
# The frames of one integer read over the serial simulator, exactly.
tarvel_tool_test(trace_serial 0 "--sim --trace read 1 0x6041:00 U16"
  ERR "^\\([0-9]+\\.[0-9][0-9][0-9][0-9][0-9][0-9]\\) TX node 1  \\[10\\] 01 40 41 60 00 00 00 00 00 1E  read 0x6041:00\n\\([0-9.]+\\) RX node 1  \\[10\\] 01 4B 41 60 00 40 02 00 00 D1  read 0x6041:00 = 0x0240\n$")
tarvel_tool_test(status_fault 0 "--sim --fault 0x2310 status"
  OUT "^statusword: 0x0208 \\(fault\\)\nerror code: 0x2310 continuous over-current\n$")
tarvel_tool_test(halt 0 "--sim mode 1 enable profile-speed 60 target 720 halt speed status"
  OUT "halt: at rest at [0-9]+ deg, statusword 0x0637 \\(operation enabled\\)\nspeed: 0 deg/s\nstatusword: 0x0637 ")
# Quick stop with the drive's default option code 2 ends in switch on disabled.
tarvel_tool_test(quick_stop 0 "--sim mode 1 enable target 720 quick-stop"
  OUT "quick-stop: at rest at [0-9]+ deg, statusword 0x0240 \\(switch on disabled\\)\n$")
# scan finds exactly the simulated nodes.
tarvel_tool_test(scan 0 "--sim --nodes 1,2,5 scan 1-8"
  OUT "^node 1: device type 0x00020192, \"Tarvel simulated servo drive\"\nnode 2: [^\n]+\nnode 5: [^\n]+\nscan: 3 nodes answered in 1-8\n$")
tarvel_tool_test(watch 0 "--sim watch --every 50 --count 3 position statusword 0x6061:00 I8"
  OUT "^  time \\[s\\]  position \\[deg\\]  statusword   0x6061:00\n +0\\.000 +0 +0x0240 +1\n +0\\.[0-9]+ +0 +0x0240 +1\n +0\\.[0-9]+ +0 +0x0240 +1\n$")
tarvel_tool_test(watch_bad_value 2 "--sim watch position sideways" ERR "watch: not a value to read: sideways")
# watch and record take INDEX as read does: a sign is no index (it once became object 0xFFFFFFFF:00).
tarvel_tool_test(watch_signed_index 2 "--sim watch --count 1 -1:00 U16" ERR "watch: not a value to read: -1:00 ")
tarvel_tool_test(watch_index_as_read 0 "--sim watch --count 1 0x6041:0x00 U16" OUT "0x6041:00\n +0\\.000 +576\n$")
# The library's log records from the tool's level up: warnings and errors by default.
tarvel_tool_test(log_default 1 "--sim read 1 0x1008:00 U32" NOT_ERR "INFO")
tarvel_tool_test(log_info 1 "--sim --log-level info read 1 0x1008:00 U32" ERR "INFO flush buffer.... by=\"invalid function code\"\n")
tarvel_tool_test(log_bad_level 2 "--sim --log-level loud status" ERR "--log-level must be debug, info, warn or error: loud")
# Progress goes to a terminal only: nothing extra on a pipe.
tarvel_tool_test(no_progress_on_a_pipe 0 "--sim mode 1 enable move 90 write-text 1 0x2100:00 a-text-of-more-than-four-segments-of-seven-bytes"
  ERR "^$")
# The "no cxcan device found" warning only when cxcan ports are asked for.
tarvel_tool_test(ports_quiet 0 "ports" OUT "cxcan: " NOT_ERR "no cxcan device found")
tarvel_tool_test(ports_cxcan 0 "ports cxcan" ERR "no cxcan device found")

# Calls against the simulator.
tarvel_tool_test(name_status 0 "--sim name status"
  OUT "name: [^\n]+\nstatusword: 0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F] \\([a-z ]+\\)\n")
tarvel_tool_test(json 0 "--sim --json status"
  OUT "^{\"ok\":true,\"data\":[0-9]+,\"unit\":null,\"error\":null}\n$")
tarvel_tool_test(write_read 0 "--sim write 1 0x6060:00 I8 3 read 1 0x606000 I8 mode"
  OUT "0x6060:00 <- 3\n0x6060:00 = 3\nmode: 3 \\(profile velocity\\)\n")
set(_ok "{\"ok\":true,\"data\":null,\"unit\":null,\"error\":null}\n")
# --json shows the calls that change or report something, not one envelope per
# poll: mode, the three controlword writes of enable, the target, the end position.
tarvel_tool_test(json_move 0 "--sim --json mode 1 enable move 90"
  OUT "^${_ok}${_ok}${_ok}${_ok}${_ok}{\"ok\":true,\"data\":(89|90|91),\"unit\":\"deg\",\"error\":null}\n$")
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
# The simulated bus says where it is and how python-can joins it; --quiet keeps that back.
tarvel_tool_test(sim_can_bus_named 0 "--sim=can status" DEMO
  ERR "^tarvel-demo: the virtual CAN bus is at 127.0.0.1:[0-9]+; python-can joins it \\(with the tarvel Python package installed\\): python3 -m can.logger -i tarvel -c 127.0.0.1:[0-9]+\n$")
tarvel_tool_test(sim_can_quiet 0 "--sim=can --quiet status" DEMO ERR "^$")
# Bluetooth LE's Info records only at the verbose level.
tarvel_tool_test(sim_ble_eds 2 "--sim=ble --eds ${_eds} status" DEMO ERR "--sim=ble simulates one built-in drive, without --fault or --eds")
tarvel_tool_test(sim_ble_log_default 0 "--sim=ble status" DEMO ERR "^$")
tarvel_tool_test(sim_ble_log_verbose 0 "--sim=ble --verbose status" DEMO ERR "INFO get mtu : mtu=")
# The simulated drive takes the tool's node number.
tarvel_tool_test(sim_can_node 0 "--sim=can --node 7 read 7 0x606000 I8 status" DEMO OUT "statusword: ")
tarvel_tool_test(sim_can_other_node 1 "--sim=can --node 7 read 1 0x606000 I8" DEMO ERR "no acknowledge from device")
# The frames of a text read over the simulated PCAN adapter, exactly.
tarvel_tool_test(trace_can_text 0 "--sim=can --trace read-text 1 0x2101:00" DEMO
  ERR "^tarvel-demo: the virtual CAN bus is at 127.0.0.1:[0-9]+; [^\n]+\n\\([0-9.]+\\) TX 601     \\[8\\]  40 01 21 00 00 00 00 00  read 0x2101:00\n\\([0-9.]+\\) RX 581     \\[8\\]  41 01 21 00 0E 00 00 00  read 0x2101:00: text of 14 bytes in 2 segments\n\\([0-9.]+\\) TX 601     \\[8\\]  60 01 21 00 00 00 00 00  read 0x2101:00 segment 1 of 2\n\\([0-9.]+\\) RX 581     \\[8\\]  00 72 65 61 64 2D 6F 6E  read 0x2101:00 segment 1 of 2: \"read-on\"\n\\([0-9.]+\\) TX 601     \\[8\\]  70 01 21 00 00 00 00 00  read 0x2101:00 segment 2 of 2\n\\([0-9.]+\\) RX 581     \\[8\\]  11 6C 79 20 74 65 78 74  read 0x2101:00 segment 2 of 2: \"ly text\", last\n$")
# NMT and the bus view on the simulated bus: the boot-up after a reset; the
# trace shows the others' frames between the tool's own, marked.
tarvel_tool_test(nmt_reset_boot_up 0 "--sim=can --quiet nmt reset 1 monitor --seconds 1" DEMO
  OUT "^nmt: reset node 1\n\\([0-9.]+\\) RX 701     \\[1\\]  00  boot-up of node 1\nmonitor: 1 frame in [0-9.]+ s\n$")
tarvel_tool_test(trace_can_others 0 "--sim=cxcan --quiet --trace write 1 Producer_heartbeat_time 20 watch --every 100 --count 3 Statusword" DEMO
  ERR "RX 701     \\[1\\]  7F  heartbeat of node 1: pre-operational \\(not the tool's\\)\n\\([0-9.]+\\) TX 601 ")
tarvel_tool_test(nmt_bad_command 2 "--sim=can nmt go 1" DEMO ERR "nmt: COMMAND must be start, stop, pre-op, reset or reset-comm: go")
tarvel_tool_test(nmt_bad_node 2 "--sim=can nmt start 128" DEMO ERR "nmt: NODE\\|all must be a node number 1 .. 127 or all: 128")
tarvel_tool_test(record_no_monitor 2 "--sim=can record x.csv position -- monitor" DEMO ERR "record: monitor talks to the bus itself")
# A stopped node answers no SDO until it is started again.
tarvel_tool_test(nmt_stopped 1 "--sim=can --quiet nmt stop all status" DEMO OUT "^nmt: stop all nodes\n$" ERR "no acknowledge from device")
tarvel_tool_test(nmt_started 0 "--sim=can --quiet nmt stop 1 nmt start 1 status" DEMO OUT "^nmt: stop node 1\nnmt: start node 1\nstatusword: ")
tarvel_tool_test(sim_can_scan 0 "--sim=cxcan --nodes 3,4 scan 2-5" DEMO
  OUT "^node 3: [^\n]+\nnode 4: [^\n]+\nscan: 2 nodes answered in 2-5\n$")
# On CAN every node of the range is asked at once: the whole bus in about one
# answer wait (a node at a time took 38 s), so a few seconds are ample.
foreach(_bus can cxcan)
  tarvel_tool_test(sim_${_bus}_scan_bus 0 "--sim=${_bus} --nodes 1,2,3,4,5 scan 1-127" DEMO
    OUT "^node 1: device type 0x00020192, \"Tarvel simulated servo drive\"\nnode 2: [^\n]+\nnode 3: [^\n]+\nnode 4: [^\n]+\nnode 5: [^\n]+\nscan: 5 nodes answered in 1-127\n$")
  set_tests_properties(tool_sim_${_bus}_scan_bus PROPERTIES TIMEOUT 10)
endforeach()
tarvel_tool_test(sim_can_json 0 "--sim=can --json position"
  DEMO OUT "^{\"ok\":true,\"data\":0,\"unit\":\"deg\",\"error\":null}\n$")

# ble-scan --json stays JSON for any advertised name, in UTF-8 or not: the
# demo tool in a host process whose simulated stack carries drives of those
# names (tarvel_demo_code is made in tools/, which comes later).
find_program(TARVEL_PYTHON3 python3)
if(TARVEL_PYTHON3)
  add_executable(tool_ble_name_host ${CMAKE_CURRENT_SOURCE_DIR}/tool/ble_name_host.cpp)
  target_link_libraries(tool_ble_name_host PRIVATE tarvel_demo_code tarvel_warnings)
  add_test(NAME tool_ble_scan_names
    COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/ble_name_test.py $<TARGET_FILE:tool_ble_name_host>)
  set_tests_properties(tool_ble_scan_names PROPERTIES LABELS tool TIMEOUT 120)
  add_test(NAME tool_ble_waits_end_on_ctrl_c
    COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/ble_interrupt_test.py $<TARGET_FILE:tool_ble_name_host>)
  set_tests_properties(tool_ble_waits_end_on_ctrl_c PROPERTIES LABELS tool TIMEOUT 200)
endif()

# --pcan and --cxcan on a bus the tool did not start (TARVEL_SIM_CAN_HUB).
tarvel_tool_test(pcan_on_bus 0 "--pcan USB1 --rate 250K name status" BUS
  OUT "name: Tarvel simulated servo drive\nstatusword: ")
tarvel_tool_test(cxcan_on_bus 0 "--cxcan CAN2 --rate 1000K write 1 0x6060:00 I8 1 mode" BUS OUT "mode: 1 ")
tarvel_tool_test(pcan_silent_node 1 "--pcan USB0 --rate 500K --node 4 status" BUS ERR "no acknowledge from device")

# ./run demo builds the tools, the simulator and the libraries, nothing for the tests.
if(CMAKE_GENERATOR STREQUAL "Ninja")
  add_test(NAME tool_demo_builds_only_the_demo
    COMMAND ${CMAKE_COMMAND} -DRUN=${PROJECT_SOURCE_DIR}/run -DNINJA=${CMAKE_MAKE_PROGRAM} -DBUILD=${CMAKE_BINARY_DIR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/tool/demo_targets.cmake)
  set_tests_properties(tool_demo_builds_only_the_demo PROPERTIES LABELS tool TIMEOUT 60)
endif()

# backup, restore and diff in a session against one simulator; the bus view
# against python-can's log reader, can-utils and python-canopen's nodes.
if(TARVEL_SYSTEM_PYTHON3)
  add_test(NAME tool_backups
    COMMAND ${TARVEL_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/backup_test.py
      --sim $<TARGET_FILE:tarvel-drive-sim> $<TARGET_FILE:tarvel_cli>)
  set_tests_properties(tool_backups PROPERTIES LABELS tool TIMEOUT 200
    ENVIRONMENT "TARVEL_SMALL_DRIVE=${PROJECT_SOURCE_DIR}/tests/sim/fixtures/small_drive.dcf;TARVEL_PYTHON_CANOPEN=${TARVEL_PYTHON_CANOPEN}")
  add_test(NAME tool_bus
    COMMAND ${TARVEL_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/bus_test.py --sim $<TARGET_FILE:tarvel-drive-sim>
      "--canopen=${TARVEL_PYTHON_CANOPEN}" --python-package ${PROJECT_SOURCE_DIR}/python
      --eds ${PROJECT_SOURCE_DIR}/data/tarvel-sim-drive.eds $<TARGET_FILE:tarvel_demo>)
  set_tests_properties(tool_bus PROPERTIES LABELS tool TIMEOUT 200)
endif()

# Sessions that need more than one run of the tool, or a terminal: Ctrl-C
# and a timed-out move against a simulator the test starts (the axis read
# back through a second link), progress on a pseudo-terminal, record + plot.
find_program(TARVEL_PYTHON3 python3)
if(TARVEL_PYTHON3)
  foreach(_session interrupt progress record_plot node_order stop_signals refusals)
    add_test(NAME tool_${_session}
      COMMAND ${TARVEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tool/${_session}_test.py
        --sim $<TARGET_FILE:tarvel-drive-sim> $<TARGET_FILE:tarvel_cli>)
    set_tests_properties(tool_${_session} PROPERTIES LABELS tool TIMEOUT 200)
  endforeach()
endif()
