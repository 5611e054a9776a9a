// The command table: every command of the tool, in the order --help lists
// it, with its arguments (checked before anything runs), its help and its
// body. The bodies live by topic: objects.h, power.h, motion.h, axis.h,
// drive_calls.h, ports.h, recording.h, ble_scan.h.
#include "commands/axis.h"
#include "commands/backups.h"
#include "commands/ble_scan.h"
#include "commands/bus.h"
#include "commands/command.h"
#include "commands/drive_calls.h"
#include "commands/limits.h"
#include "commands/motion.h"
#include "commands/objects.h"
#include "commands/ports.h"
#include "commands/power.h"
#include "commands/recording.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

// The labels and units of the named drive calls.
constexpr char kEncoder[] = "encoder resolution";
constexpr char kPosition[] = "position";
constexpr char kSpeed[] = "speed";
constexpr char kTorque[] = "torque";
constexpr char kTorqueCoefficient[] = "torque coefficient";
constexpr char kDamping[] = "damping";
constexpr char kStiffness[] = "stiffness";
constexpr char kIq[] = "iq";
constexpr char kMaxCurrent[] = "max current";
constexpr char kPositionP[] = "position-p";
constexpr char kSpeedP[] = "speed-p";
constexpr char kSpeedI[] = "speed-i";
constexpr char kQMax[] = "q-max";
constexpr char kMaxTorque[] = "max-torque";
constexpr char kProfileSpeed[] = "profile-speed";
constexpr char kProfileAcc[] = "profile-acc";
constexpr char kProfileDec[] = "profile-dec";
constexpr char kNoUnit[] = "";
constexpr char kNm[] = "Nm";
constexpr char kDegS[] = "deg/s";
constexpr char kDegS2[] = "deg/s^2";
constexpr char kDampingUnit[] = "kg*m^2/deg/s";
constexpr char kStiffnessUnit[] = "kg*m^2/deg/s^2";

const ArgRule kNodeArg{"NODE", ArgKind::Node};
// Values the library takes as a C int: anything beyond would reach it wrapped.
constexpr int64_t kIntMin = INT32_MIN, kIntMax = INT32_MAX;
const ArgRule kDegreesArg{"DEG", ArgKind::Ranged, false, kIntMin, kIntMax};
const ArgRule kObjectArg{"OBJECT", ArgKind::Object};

}  // namespace

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {.name = "ports",
         .args = {{"TYPE", ArgKind::PortType, true}},
         .needs_link = false,
         .summary = "list the ports of a transport (serial, pcan, cxcan)",
         .help = "Lists the port names of one transport, or of all three without TYPE.",
         .run = RunPorts},
        {.name = "ble-scan",
         .needs_link = false,
         .summary = "list the drives that advertise over Bluetooth LE",
         .help = "Listens --seconds S (default 5) for Bluetooth LE advertisements of the drive's\n"
                 "service 0000abf0-0000-1000-8000-00805f9b34fb and lists each drive once:\n"
                 "address, RSSI and name. --json prints a list of {address, name, rssi}.",
         .run = RunBleScan},
        {.name = "read",
         .args = {kNodeArg, kObjectArg, {"TYPE", ArgKind::Type, true}},
         .summary = "read an object",
         .help = "Reads OBJECT of drive NODE. OBJECT is an address (0x6041:00, 0x604100, or\n"
                 "0x6041 for sub-index 0) or a name of the drive's description (--eds, by\n"
                 "default the built-in drive's EDS): Statusword, \"Identity object.Vendor-ID\";\n"
                 "names compare without regard to case, and _ stands for a blank. Without TYPE\n"
                 "the description's data type says how: integers in their size, REAL32, texts\n"
                 "and domains; the value is shown with its unit, unsigned numbers also in\n"
                 "hexadecimal (--hex: hexadecimal alone). With TYPE (I8, I16, I32, U8, U16,\n"
                 "U32; also Int8 ... Uint32) the library reads the object as that type.\n"
                 "Types no call of the library moves (24- and 40- to 64-bit numbers, REAL64,\n"
                 "TIME, DOMAIN of a manufacturer's type) are refused.",
         .run = RunRead,
         .check = CheckRead},
        {.name = "write",
         .args = {kNodeArg, kObjectArg, {"TYPE", ArgKind::Type, true}, {"VALUE", ArgKind::Text}},
         .summary = "write an object",
         .help = "Writes VALUE to OBJECT of drive NODE (OBJECT as read takes it). Without TYPE\n"
                 "in the description's data type: a whole number (decimal or 0x hexadecimal)\n"
                 "in the type's range, or a number such as 1.5 for a REAL32; texts with\n"
                 "write-text. With TYPE VALUE must lie in the range of TYPE (U16: 0 .. 65535,\n"
                 "I8: -128 .. 127, ...). Nothing is sent otherwise.",
         .run = RunWrite,
         .check = CheckWrite},
        {.name = "read-text",
         .args = {kNodeArg, kObjectArg},
         .summary = "read a text object",
         .help = "Reads OBJECT of drive NODE (an address or a name, as read takes it) as a text.",
         .run = RunReadText,
         .check = CheckReadText},
        {.name = "write-text",
         .args = {kNodeArg, kObjectArg, {"TEXT", ArgKind::Text}},
         .summary = "write a text object",
         .help = "Writes TEXT to OBJECT of drive NODE (an address or a name, as read takes it).",
         .run = RunWriteText,
         .check = CheckWriteText},
        {.name = "objects",
         .args = {{"PATTERN", ArgKind::Pattern, true}},
         .needs_link = false,
         .summary = "list the objects of the drive's description",
         .help = "Lists address, name, data type and access of the objects of the description\n"
                 "(--eds FILE, or the built-in drive's EDS) that PATTERN picks: all without it;\n"
                 "an address from its start (0x60, 0x1018:0?); a name with * and ? as a whole,\n"
                 "without them as a part of it (status picks Statusword).",
         .run = RunObjects},
        {.name = "name",
         .summary = "the device name (0x1008:00)",
         .help = "Reads the drive's device name, object 0x1008:00.",
         .run = RunName},
        {.name = "status",
         .summary = "the statusword and power state",
         .help = "Reads the statusword 0x6041:00 and names its state; in Fault also the error\n"
                 "code 0x603F:00, in words.",
         .run = RunStatus},
        {.name = "enable",
         .summary = "switch the drive to operation enabled",
         .help = "Writes the controlword commands shutdown (0x06), switch on (0x07) and enable\n"
                 "operation (0x0F), checking the statusword after each. Fails on a fault.",
         .run = RunEnable},
        {.name = "disable",
         .summary = "shut the drive down (controlword 0x06)",
         .help = "Writes shutdown (0x06) and waits for ready to switch on.",
         .run = RunDisable},
        {.name = "fault-reset",
         .summary = "clear a fault (controlword 0x80)",
         .help = "Writes fault reset (0x80) and waits for switch on disabled.",
         .run = RunFaultReset},
        {.name = "controlword",
         .args = {{"VALUE", ArgKind::U16}},
         .summary = "write the controlword 0x6040:00",
         .help = "Writes VALUE to the controlword.",
         .run = RunControlword},
        {.name = "mode",
         .args = {{"M", ArgKind::I8, true}},
         .summary = "read or set the mode of operation",
         .help = "Without M reads the mode of operation 0x6060:00; with M writes it\n"
                 "(1 profile position, 3 profile velocity, 4 profile torque, 6 homing, ...).",
         .run = RunMode},
        {.name = "move",
         .args = {kDegreesArg},
         .summary = "move to DEG degrees and wait",
         .help = "Sets the target position to DEG degrees and waits until the drive reports\n"
                 "it reached (statusword bit 10), at most --timeout seconds (default 30).\n"
                 "Needs operation enabled in profile position mode (mode 1). On a terminal it\n"
                 "shows position, speed and distance left as it goes (not with --quiet).\n"
                 "Ctrl-C, or the time running out, halts the axis (controlword bit 8) and, if\n"
                 "it does not come to rest within 3 s, quick-stops it; the tool then reports\n"
                 "where it stopped (and exits with 130 after Ctrl-C). DEG must give a\n"
                 "target the drive's 32-bit 0x607A:00 holds at its encoder resolution;\n"
                 "nothing is written otherwise.",
         .run = RunMove,
         .preflight = PreflightConverted<Converted::TargetPosition>},
        {.name = "halt",
         .summary = "halt the axis (controlword bit 8) and wait for rest",
         .help = "Sets the halt bit of the controlword: the drive brakes with its profile\n"
                 "deceleration 0x6084 and holds. Waits up to 3 s for the axis to come to rest.\n"
                 "The next move clears the bit.",
         .run = RunHalt},
        {.name = "quick-stop",
         .summary = "quick-stop the axis (controlword 0x02) and wait for rest",
         .help = "Writes the quick stop command: the drive brakes as its quick stop option\n"
                 "code 0x605A says (usually on the quick stop ramp 0x6085, then switch on\n"
                 "disabled). Waits up to 3 s for the axis to come to rest.",
         .run = RunQuickStop},
        {.name = "target",
         .args = {kDegreesArg},
         .summary = "set the target position in degrees without waiting",
         .help = "Writes the target position 0x607A:00 for DEG degrees, once the increments\n"
                 "it becomes at the drive's encoder resolution are known to fit 0x607A:00\n"
                 "(-2147483648 .. 2147483647); nothing is written otherwise.",
         .run = RunTarget,
         .preflight = PreflightConverted<Converted::TargetPosition>},
        {.name = "position",
         .summary = "the actual position in degrees",
         .help = "Reads the actual position 0x6063:00 in degrees.",
         .run = RunReadCall<read_pos_actual, kPosition>},
        {.name = "speed",
         .summary = "the actual speed in degrees per second",
         .help = "Reads the actual velocity 0x606C:00 in degrees per second.",
         .run = RunReadCall<read_speed_real, kSpeed>},
        {.name = "torque",
         .summary = "the torque in newton-metres",
         .help = "Reads iq and the torque coefficient; prints Nm.",
         .run = RunReadCall<read_torque, kTorque>},
        {.name = "encoder",
         .summary = "the encoder resolution",
         .help = "Reads the increments per turn, 0x6410:03.",
         .run = RunReadCall<read_encoder_ppr, kEncoder>},
        {.name = "torque-coefficient",
         .summary = "the torque coefficient",
         .help = "Reads 0x6410:0F in Nm/Arms * 100.",
         .run = RunReadCall<read_torque_coefficient, kTorqueCoefficient>},
        {.name = "iq",
         .summary = "the quadrature current in Arms",
         .help = "Reads 0x2FF0:18 in whole Arms.",
         .run = RunReadCall<read_iq, kIq>},
        {.name = "max-current",
         .summary = "the maximum current in AP",
         .help = "Reads 0x6510:03 in whole AP.",
         .run = RunReadCall<read_max_current, kMaxCurrent>},
        {.name = "damping",
         .args = {{"VALUE", ArgKind::Ranged, true, -214748, 214748, " (0x607D:01 holds VALUE * 10000 in 32 bits)"}},
         .summary = "read or set the damping",
         .help = "Without VALUE reads the damping 0x607D:01; with VALUE writes it, in kg*m^2/deg/s.",
         .run = RunReadOrSet<read_damping, set_damping, kDamping, kDampingUnit>},
        {.name = "stiffness",
         .args = {{"VALUE", ArgKind::Ranged, true, -2147483, 2147483, " (0x60FB:13 holds VALUE * 1000 in 32 bits)"}},
         .summary = "read or set the stiffness",
         .help = "Without VALUE reads the stiffness 0x60FB:13; with VALUE writes it, in kg*m^2/deg/s^2.",
         .run = RunReadOrSet<read_stiffness, set_stiffness, kStiffness, kStiffnessUnit>},
        {.name = "position-p",
         .args = {{"VALUE", ArgKind::I16}},
         .summary = "set the position-loop gain",
         .help = "Writes VALUE to 0x60FB:01.",
         .run = RunSetCall<set_position_p, kPositionP, kNoUnit>},
        {.name = "speed-p",
         .args = {{"VALUE", ArgKind::U16}},
         .summary = "set the speed-loop proportional gain",
         .help = "Writes VALUE to 0x60F9:01.",
         .run = RunSetCall<set_speed_p, kSpeedP, kNoUnit>},
        {.name = "speed-i",
         .args = {{"VALUE", ArgKind::U16}},
         .summary = "set the speed-loop integral gain",
         .help = "Writes VALUE to 0x60F9:02 and then to 0x60F9:07.",
         .run = RunSetCall<set_speed_i, kSpeedI, kNoUnit>},
        {.name = "q-max",
         .args = {{"VALUE", ArgKind::Ranged, false, kIntMin, kIntMax}},
         .summary = "set the current limit (0 .. 2048)",
         .help = "Writes VALUE to the current limit 0x6073:00.",
         .run = RunSetCall<set_cmd_q_max, kQMax, kNoUnit>},
        {.name = "max-torque",
         .args = {{"NM", ArgKind::Ranged, false, 0, kIntMax}},
         .summary = "set the current limit for a torque in Nm",
         .help = "Converts NM with the torque coefficient and maximum current and writes 0x6073:00,\n"
                 "once the limit it becomes is known to fit 0x6073:00 (0 .. 65535).",
         .run = RunConvertedSetCall<set_max_torque, kMaxTorque, kNm, Converted::MaxTorque>,
         .preflight = PreflightConverted<Converted::MaxTorque>},
        {.name = "profile-speed",
         .args = {{"DEG/S", ArgKind::Ranged, false, 0, kIntMax}},
         .summary = "set the profile velocity",
         .help = "Writes the profile velocity 0x6081:00 for DEG/S degrees per second, once the\n"
                 "value it becomes at the drive's encoder resolution is known to fit 0x6081:00.",
         .run = RunConvertedSetCall<set_profile_speed, kProfileSpeed, kDegS, Converted::ProfileSpeed>,
         .preflight = PreflightConverted<Converted::ProfileSpeed>},
        {.name = "profile-acc",
         .args = {{"DEG/S2", ArgKind::Ranged, false, 0, kIntMax}},
         .summary = "set the profile acceleration",
         .help = "Writes the profile acceleration 0x6083:00 for DEG/S2 degrees per second squared,\n"
                 "once the value it becomes is known to fit 0x6083:00.",
         .run = RunConvertedSetCall<set_profile_acc, kProfileAcc, kDegS2, Converted::ProfileAcceleration>,
         .preflight = PreflightConverted<Converted::ProfileAcceleration>},
        {.name = "profile-dec",
         .args = {{"DEG/S2", ArgKind::Ranged, false, 0, kIntMax}},
         .summary = "set the profile deceleration",
         .help = "Writes the profile deceleration 0x6084:00 for DEG/S2 degrees per second squared,\n"
                 "once the value it becomes is known to fit 0x6084:00.",
         .run = RunConvertedSetCall<set_profile_dec, kProfileDec, kDegS2, Converted::ProfileDeceleration>,
         .preflight = PreflightConverted<Converted::ProfileDeceleration>},
        {.name = "backup",
         .args = {kNodeArg, {"FILE", ArgKind::Text}},
         .summary = "save the drive's parameters into a DCF",
         .help = "Reads every readable object of the description (--eds FILE, or the built-in\n"
                 "drive's EDS) from drive NODE, in the description's order, and writes the\n"
                 "description with each value as its ParameterValue into the DCF FILE, whole\n"
                 "or not at all. An object that fails is named with its error and the run goes\n"
                 "on; objects of a type no call of the library moves are passed over. Progress\n"
                 "shows on a terminal; Ctrl-C stops it with nothing written.",
         .run = RunBackup},
        {.name = "restore",
         .args = {kNodeArg, {"FILE", ArgKind::Text}},
         .summary = "load the parameters of a DCF into the drive",
         .help = "Writes every writable object of the DCF FILE that has a ParameterValue to\n"
                 "drive NODE, in the file's order, reads each back and reports what differs.\n"
                 "It never writes the controlword, and refuses a drive in operation enabled\n"
                 "(disable it first) or one whose statusword does not come, so that it cannot\n"
                 "set the axis moving. An object that fails is named with its error and the\n"
                 "run goes on; Ctrl-C stops it between objects and it says what was written.",
         .run = RunRestore},
        {.name = "diff",
         .args = {kNodeArg, {"FILE", ArgKind::Text}},
         .summary = "compare the drive with the parameters of a DCF",
         .help = "Reads every readable object of the DCF FILE that has a ParameterValue from\n"
                 "drive NODE and reports those that differ; writes nothing. Exit status 1 when\n"
                 "one differs or fails, or when FILE holds no value (an EDS).",
         .run = RunDiff},
        {.name = "reboot",
         .summary = "restart the drive",
         .help = "Writes the restart command 0xAA55 to 0x2FFF:00; takes about 2 s.",
         .run = RunReboot},
        {.name = "watch",
         .args = {{"[--every MS] [--count N] VALUE...", ArgKind::Text}},
         .summary = "read values again and again",
         .help = "Reads the VALUEs every MS milliseconds (default 200) and prints one row per\n"
                 "round, with the time in seconds since the first, until Ctrl-C or N rounds.\n"
                 "A VALUE is one of position, speed, torque, iq, statusword, mode, error-code,\n"
                 "or an object as INDEX TYPE (0x6041:00 U16). Takes the rest of the line.",
         .run = RunWatch,
         .rest_of_line = true,
         .check = CheckWatch},
        {.name = "record",
         .args = {{"CSV [--every MS] VALUE... -- COMMAND...", ArgKind::Text}},
         .summary = "record values while commands run",
         .help = "Reads the VALUEs (as watch names them) every MS milliseconds (default 50)\n"
                 "while the COMMANDs after -- run, and writes them to CSV: a header row\n"
                 "(\"time [s],position [deg],...\"), then one row per round, time in seconds\n"
                 "since the first. Example: record move.csv position speed -- move 90\n"
                 "Takes the rest of the line.",
         .run = RunRecord,
         .rest_of_line = true,
         .check = CheckRecord,
         .nested = RecordedCommands},
        {.name = "plot",
         .args = {{"CSV", ArgKind::Text}, {"-o", ArgKind::Literal}, {"SVG", ArgKind::Text}},
         .needs_link = false,
         .summary = "draw a recorded CSV as an SVG picture",
         .help = "Draws each column of CSV (as record writes it) against time, one panel per\n"
                 "unit, axes labelled with names and units, into the self-contained SVG file.",
         .run = RunPlot},
        {.name = "nmt",
         .args = {{"COMMAND", ArgKind::Text}, {"NODE|all", ArgKind::NmtTarget}},
         .summary = "NMT: start, stop, pre-op, reset or reset-comm a node or all",
         .help = "Sends the CANopen NMT command to node NODE (1 .. 127) or to all nodes: start\n"
                 "(operational), stop, pre-op (pre-operational), reset (the application) or\n"
                 "reset-comm (communication). A stopped node answers no SDO until started.\n"
                 "On a CAN link only: no export of the library sends such a frame, so the tool\n"
                 "puts it on the bus through the link's internals.",
         .run = RunNmt,
         .check = CheckNmt,
         .names_nodes = true,
         .needs_bus = true},
        {.name = "monitor",
         .summary = "show every frame on the CAN bus in words",
         .help = "Shows every frame on the bus as it comes, for --seconds S or until Ctrl-C:\n"
                 "time, identifier, length, the bytes, and what the frame is: NMT, SYNC, EMCY\n"
                 "(error code and register in words), boot-up, heartbeat with the node's\n"
                 "state, SDO with the object's name from the description and an abort in\n"
                 "words, PDOs by number. --bus-log FILE writes the frames in candump's -L\n"
                 "format. On a CAN link only: the tool reads the bus through the link's\n"
                 "internals, which no export offers.",
         .run = RunMonitor,
         .names_nodes = true,
         .needs_bus = true},
        {.name = "scan",
         .args = {{"FROM-TO", ArgKind::NodeRange, true}},
         .summary = "find the drives that answer",
         .help = "Asks every node number FROM .. TO (default 1-127) for its device type\n"
                 "0x1000:00 and name 0x1008:00 and lists those that answer. On CAN every node\n"
                 "of the range is asked at once and the answers are collected within one\n"
                 "answer time (300 ms): the whole bus in about a third of a second. Elsewhere\n"
                 "one node after another, each with 50 ms for its answer to begin (1-127 in\n"
                 "about 7 s on RS-232); progress shows on a terminal.",
         .run = RunScan,
         .names_nodes = true},
    };
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

}  // namespace tarvel::tool
