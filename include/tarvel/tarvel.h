/*
 * tarvel: talk to a servo drive over RS-232, a PCAN-USB adapter or a cxcan
 * USB CAN adapter, with CANopen SDO transfers.
 *
 * Every call except free_string, get_last_error_msg and clear_last_error
 * returns a newly allocated, NUL-terminated UTF-8 JSON text, the envelope
 *
 *     {"ok":true|false,"data":...,"unit":...,"error":...}
 *
 * "data" is null, an integer, a string or an array of strings; "unit" is null
 * or a text such as "deg"; "error" is null on success and the failure text
 * otherwise. A result is never NULL. Hand every result back to free_string
 * (never to your own free: the library's C heap need not be yours).
 *
 * After a failed call the last-error store holds the same text as the
 * envelope's "error"; get_last_error_msg copies it out. The store is one for
 * the whole process, shared by all threads.
 *
 * All calls may be made from any thread, several at once. Text arguments are
 * read and copied before use; the library keeps no pointer to them.
 *
 * A host may end with a session open (return from main, exit(), unloading
 * the library): the process ends at once and the system releases the port.
 * On Windows a library that has opened a link stays loaded until the process
 * ends; FreeLibrary of it returns at once.
 */
#ifndef TARVEL_TARVEL_H
#define TARVEL_TARVEL_H

#if defined(_WIN32)
#  if defined(TARVEL_BUILDING_LIBRARY)
#    define TARVEL_API __declspec(dllexport)
#  else
#    define TARVEL_API __declspec(dllimport)
#  endif
#else
#  define TARVEL_API __attribute__((visibility("default")))
#endif

/* ---- Version ---------------------------------------------------------- */

/* TARVEL_VERSION_MAJOR, TARVEL_VERSION_MINOR, TARVEL_VERSION_PATCH (integers)
 * and TARVEL_VERSION_STRING ("0.1.0"): the version of this header and of the
 * library built with it, the same as the CMake package's and tarvel.pc's. */
#include "tarvel/tarvel_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Call frame ------------------------------------------------------- */

/* Releases a result text of this library. NULL does nothing. */
TARVEL_API void free_string(char* str);

/* Copies the last failure text into buffer (at most bufferLen - 1 bytes and a
 * NUL) and returns the number of text bytes copied. The text may be cut in the
 * middle of a UTF-8 sequence; a result of bufferLen - 1 may mean it was cut.
 * With no error stored, writes a single NUL and returns 0. With a NULL buffer,
 * or bufferLen outside 1 .. 2^30, writes nothing and returns 0.
 * Does not change the store. */
TARVEL_API int get_last_error_msg(char* buffer, int bufferLen);

/* Empties the last-error store. */
TARVEL_API void clear_last_error(void);

/* ---- Session and ports ------------------------------------------------ */

/* Opens an RS-232 link and makes it the session; a session already open is
 * closed after the new link has opened. The line: baud bits per second (0
 * selects 9600), 8 data bits, no parity, 1 stop bit, no flow control, DTR and
 * RTS asserted. portName is the name list_ports("serial") gives: "COM3" on
 * Windows, a device path such as "/dev/ttyUSB0" on Linux.
 * data: null. Errors: "portName pointer is null", "Serial port not found",
 * "Serial port busy", "Invalid serial port", or the system's error text; the
 * previous session stays open on failure. */
TARVEL_API char* create_serial_port(char* portName, int baud);

/* Closes the session's link, if there is one. Always succeeds; data: null. */
TARVEL_API char* close_session(void);

/* Lists the port names of one transport: type is "serial", "pcan" or
 * "cxcan" (any case). data: an array of names, or null when there is none;
 * the order is not defined. Serial ports: on Windows the present COM ports;
 * on Linux the /dev paths of the tty devices in /sys/class/tty that have a
 * real device behind them (USB adapters, on-board UARTs).
 * PCAN: "USB0", "USB1", ... one name for each PCAN-USB adapter attached (on
 * Windows the present devices named "PCAN-USB..."; on Linux the USB devices
 * whose product name begins with "PCAN-USB"). CXCAN: "CAN1" and "CAN2" when a
 * cxcan adapter is attached (Windows: a device named "WinUSB..."; Linux: a USB
 * product name holding "USBCAN"), else nothing.
 * Errors: "type pointer is null", "invalid type: " + the upper-cased type,
 * "Error while enumerating serial ports: " + cause. */
TARVEL_API char* list_ports(char* type);

/* ---- CAN ports -------------------------------------------------------- */
/* Both calls open a CAN link and make it the session; a session already open
 * is closed after the new link has opened, and stays open when the create
 * fails. On the bus a request to node N has identifier 0x600 + N and its
 * answer 0x580 + N, 8 data bytes each; every answer is awaited 300 ms.
 * Only an 11-bit data frame with that identifier is the answer: other frames
 * on the bus (heartbeats, PDOs, other nodes' answers, and extended (29-bit)
 * or remote frames whatever their identifier) are passed over while the
 * answer is awaited; an answer with fewer than 8 data bytes makes the
 * transfer fail ("no acknowledge from device"). What the adapter has received
 * before a request is dropped when the request goes out.
 * rate: "50K", "125K", "250K", "500K" or "1000K" (exact).
 * The vendor library (PEAK's PCAN-Basic, the cxcan adapter's VCI library) is
 * loaded on the first create of its kind and stays loaded; a failure to load
 * it is final for the process (a driver installed later needs a new process).
 * - A build that carries the vendor's file (configured with
 *   TARVEL_PCANBASIC_FILE / TARVEL_CONTROLCAN_FILE) writes it to a private
 *   directory of the user's temporary directory, in a folder named by the
 *   file's bytes (hosts carrying different files never replace each other's),
 *   and loads it from there. On POSIX that directory and the one holding it
 *   must not be open to other users (the latter sticky if others may write to
 *   it), and the file must be the user's own and writable by nobody else.
 * - A build that carries none (the default) loads the library the vendor's
 *   driver installed, from the system's own places only: on Windows
 *   PCANBasic.dll / ControlCAN.dll from the system directory, then from the
 *   host executable's directory (never the current directory or PATH); on
 *   Linux libpcanbasic.so / libcontrolcan.so through the dynamic linker's
 *   normal search. The full path of the file loaded is logged at Info
 *   ("using the installed vendor library path=...").
 * When none is carried and none is installed, the error says what was looked
 * for and where, and how to carry a file in a build. */

/* Opens PCAN-USB channel usbBus: "USB0" (the first channel, handle 0x51) or
 * "USB1" (0x52), exact. When a PCAN-View monitor already holds the channel
 * its bit rate is used instead of rate. data: null.
 * Errors, in the order checked: "usbBus pointer is null", "rate pointer is
 * null", "invalid USB bus: " + usbBus, "invalid rate: " + rate (the last
 * error is kept until these checks pass), then on first use "read embedded
 * dll failed: ..." (with no file carried and none installed: "read embedded
 * dll failed: dll/PCANBasic.dll: file is not embedded in this build, and no
 * installed PCANBasic.dll was found in ...: install the vendor's driver, or
 * build tarvel with -DTARVEL_PCANBASIC_FILE ..."), "write dll to temp
 * failed: ...", "init_pcan_dll failed: " + the loader's reason (a file the
 * system would not load, a missing entry point), or after a failed first use
 * "pcan lib not initialized"; then "CAN_Initialize failed: " + the vendor's
 * text. */
TARVEL_API char* create_pcan_port(char* usbBus, char* rate);

/* Opens channel canPort, "CAN1" or "CAN2", of the cxcan adapter (device type
 * 4, index 0). Both channels of the adapter are started at the rate of the
 * first link that opens it; while any cxcan link is open the adapter keeps
 * running at that rate, a link at another rate fails to open (close the
 * session first to change it), and the adapter is closed when the last link
 * closes. canPort is not checked here: with any other text every transfer
 * fails with "invalid can port". data: null.
 * Errors, in the order checked: "canPort pointer is null", "rate pointer is
 * null", "invalid rate: " + rate (the last error is kept until these checks
 * pass), then "failed to load library" and its forms
 * "failed to load library: read embedded dll (...)" (with no file carried and
 * none installed it names ControlCAN.dll / libcontrolcan.so, where it was
 * looked for and TARVEL_CONTROLCAN_FILE), "...: write dll to temp (...)",
 * "...: init_dll failed: " + the loader's reason, "failed to open device: type=4,
 * index=0", "failed to initialize channel: channel=N", "failed to
 * initialize channel: the adapter runs at R bit/s for another link, not at
 * S bit/s; close that link first", "failed to start channel: channel=N".
 * Transfers may fail with "failed to transmit data: sent=N" and
 * "VCI_Receive failed: channel=N" (the library's error return). */
TARVEL_API char* create_cxcan_port(char* canPort, char* rate);

/* ---- Object access ---------------------------------------------------- */
/* node: the drive's node number: 0 .. 255 on an RS-232 link (the node byte
 * of its frames), 1 .. 127 on a CAN link (the SDO identifiers 0x600 + node
 * and 0x580 + node). index: object index * 256 + sub-index (object 0x607A
 * sub-index 0 is 0x607A00), 0 .. 0xFFFFFF. dataType: "I8"/"Int8",
 * "I16"/"Int16", "I32"/"Int32", "U8"/"Uint8", "U16"/"Uint16", "U32"/"Uint32"
 * (exact). Every transfer has a fresh 5-second deadline; one that waits for
 * another thread's transfer on the same link gives up at it with
 * "NG_CTX_DONE" and sends nothing. Once begun, a write_string runs to its end.
 *
 * Answers. Each request is one exchange: the library waits for its answer
 * as long as the link's answer wait (RS-232 300 ms, CAN 300 ms, Bluetooth LE
 * 2 s) and collects it, and the emptying of the link after a bad one, for at
 * most that wait and one second more, whatever the drive sends: an answer
 * that dribbles in, or a line that never falls silent, fails that call
 * ("invalid data length") within about a second. An integer transfer ends
 * no later than one second after its deadline. What the link received
 * before a request (bytes waiting on the line, frames in the CAN adapter,
 * Bluetooth LE notifications) is dropped when the request goes out. An
 * answer is taken only from the addressed node and, where it names its
 * object, for the requested index and sub-index: on RS-232 and Bluetooth LE
 * another node byte fails the call ("invalid id"), on CAN only an 11-bit
 * data frame with the answer identifier is an answer (other frames are
 * passed over), and an answer for another object fails the call ("invalid
 * address", "invalid sub index"); none of them is ever a value. What no SDO
 * client can tell
 * apart: an answer of the same node for the same object that arrives after a
 * new request went out (a drive answering a request the library had already
 * given up on, or repeating its answer) is taken as the answer to the new
 * request; a timed-out read may therefore be followed by one read that
 * returns the value of the earlier moment.
 * A hang-up of a serial line (the adapter unplugged, the far end closed)
 * fails the call in progress and every later call on the session with
 * "Port has been closed: device hung up".
 *
 * Errors, in the order checked: "dataType pointer is null" (or "data pointer
 * is null"), "no session, create port first", "invalid data type: " + alias,
 * "node out of range, min 0, max 255" (RS-232) or "node out of range, min 1,
 * max 127" (CAN), "index out of range, min 0x000000, max 0xFFFFFF" (nothing
 * is sent when any of these fails), then the transfer's: "no acknowledge from device", "operation timeout",
 * "invalid data length", "invalid checksum\n<byte>", "invalid id",
 * "invalid address", "invalid sub index", "invalid function code",
 * "invalid text length" (texts), a drive's abort as "0x%08X" (e.g.
 * "0x06020000"), or the link's error. */

/* Reads an integer object. data: the value (0 .. 4294967295 for "U32").
 * An answer that carries no value of the object (a write acknowledgement, a
 * segmented upload) fails with "invalid function code". */
TARVEL_API char* read_int(int node, int index, char* dataType);

/* Writes an integer object; the low bits of value that the type holds reach
 * the drive (pass a U32 above 2147483647 as the negative int with the same
 * bits). data: null. An answer other than the acceptance or an abort fails
 * with "invalid status". */
TARVEL_API char* write_int(int node, int index, char* dataType, int value);

/* Reads a text object (segmented transfer, 7 bytes per exchange). data: the
 * text; bytes that are not valid UTF-8 appear as U+FFFD. The drive announces
 * the length and ends the text, so the whole read must finish within its
 * 5-second deadline: past it the read stops with "NG_CTX_DONE" (at 115200
 * baud that is room for about 20 kB).
 * The drive's opening answer must be for this node and object (else "invalid
 * id", "invalid address", "invalid sub index"); an answer that offers the
 * value in one frame, or without its length, fails with "invalid function
 * code" (an integer object is not read as a text). Every segment must come
 * from this node ("invalid id") with the expected toggle (else "invalid
 * function code\nfn 60 h-fn: 8" and the like: the request's command and the
 * answer's upper four bits, 8 for an abort). The segments must bring exactly
 * the announced number of bytes: more, or the last-segment flag before all
 * of them, fails with "invalid text length". No abort is sent to the drive
 * when a read fails. */
TARVEL_API char* read_string(int node, int index);

/* Writes the NUL-terminated text data to a text object; "" is allowed.
 * data: null. Every segment's answer is checked, and the first that is not
 * the drive's acknowledgement ends the write without sending more: a drive's
 * abort as "0x%08X", another answer as "invalid function code\nfn 1D h-fn: 2"
 * and the like (the segment's command byte and the answer's upper four
 * bits), another node's as "invalid id". The drive then does not hold the
 * text written. "" is sent as the opening with length 0 and one closing
 * segment without data, which is when a drive stores a segmented download. */
TARVEL_API char* write_string(int node, int index, char* data);

/* ---- Drive motion calls ---------------------------------------------- */
/*
 * Named calls on single drive objects (index:sub-index in hexadecimal), with
 * conversions between the drive's units and degrees, degrees per second,
 * newton-metres and amperes. Each returns the envelope described at the top;
 * hand the result to free_string.
 *
 * Errors, checked in this order:
 *   "no session, create port first"  no link is open; nothing is sent.
 *   "node out of range, min 0, max 255" (RS-232) or
 *   "node out of range, min 1, max 127" (CAN)  node outside the link's
 *                                    node numbers (see Object access); nothing sent.
 *   "q_max out of range, min 0, max 2048"  set_cmd_q_max only; nothing sent.
 *   "profile speed must not be negative", "profile acceleration must not be
 *   negative", "profile deceleration must not be negative"
 *                                    set_profile_speed, _acc, _dec with value < 0;
 *                                    nothing is sent.
 *   the failing transfer's text, unchanged (for example "NG_CTX_DONE",
 *   "no acknowledge from device", or a drive abort such as "0x06020000").
 * Transfers are made in the order listed; the first one that fails ends the
 * call, and transfers already made are not undone.
 *
 * Conversions have no finite value for some drive values; such a call fails
 * after its reads and writes nothing:
 *   "encoder resolution is 0"        R = 0 (read_pos_actual, read_speed_real)
 *   "torque must not be negative"    set_max_torque with value < 0
 *   "torque coefficient is 0"        set_max_torque with K = 0
 *   "maximum current is below 1 AP"  set_max_torque with M < 10
 *   "torque limit out of range"      set_max_torque result beyond 32 bits
 *   "target position out of range"   set_target_position whose increments do
 *                                    not fit 0x607A:00 (I32): beyond
 *                                    -2147483648 ... 2147483647
 *   "profile speed out of range",
 *   "profile acceleration out of range", "profile deceleration out of range"
 *                                    a result beyond 64 bits
 *
 * Letters: R = encoder resolution 0x6410:03 (increments per turn),
 * K = torque coefficient 0x6410:0F (Nm/Arms * 100), M = maximum current
 * 0x6510:03 (0.1 AP). "div" truncates toward zero; trunc and round work in
 * double, round halves away from zero.
 */

/* Encoder resolution R, 0x6410:03 (U32): data = increments per turn, unit null. */
TARVEL_API char* read_encoder_ppr(int node);

/* Actual position: reads 0x6063:00 (I32) P, then R.
 * data = trunc(P / R * 360), unit "deg". */
TARVEL_API char* read_pos_actual(int node);

/* Actual velocity: reads 0x606C:00 (I32) V, then R.
 * data = trunc(6 * V * 1875 / 512 / R), unit "deg/s". */
TARVEL_API char* read_speed_real(int node);

/* Torque: reads iq 0x2FF0:18 (I16, 0.1 Arms) I, then K.
 * data = trunc((I div 10) * K / 100), unit "Nm". */
TARVEL_API char* read_torque(int node);

/* Torque coefficient K, 0x6410:0F (U16): data = K, unit "Nm/Arms*100". */
TARVEL_API char* read_torque_coefficient(int node);

/* Damping 0x607D:01 (I32): data = value div 10000, unit "kg*m^2/deg/s". */
TARVEL_API char* read_damping(int node);

/* Stiffness 0x60FB:13 (I32): data = value div 1000, unit "kg*m^2/deg/s^2". */
TARVEL_API char* read_stiffness(int node);

/* Mode of operation 0x6060:00 (I8): data = the mode, unit null. */
TARVEL_API char* read_operation_mode_buffer(int node);

/* Statusword 0x6041:00 (U16): data = the 16-bit value, unit null. */
TARVEL_API char* read_statusword(int node);

/* Quadrature current 0x2FF0:18 (I16, 0.1 Arms): data = value div 10, unit "Arms". */
TARVEL_API char* read_iq(int node);

/* Maximum current M, 0x6510:03 (U16, 0.1 AP): data = M div 10, unit "AP". */
TARVEL_API char* read_max_current(int node);

/* Writes value to the mode of operation 0x6060:00 (I8). */
TARVEL_API char* set_operation_mode(int node, int value);

/* Writes value to the controlword 0x6040:00 (U16). */
TARVEL_API char* set_controlword(int node, int value);

/* Target position in degrees: reads R, then writes round(value / 360 * R)
 * increments to 0x607A:00 (I32). Increments that do not fit 32 bits are
 * refused with "target position out of range" after the read of R; nothing
 * is written. */
TARVEL_API char* set_target_position(int node, int value);

/* Writes value to the position-loop gain 0x60FB:01 (I16). */
TARVEL_API char* set_position_p(int node, int value);

/* Writes value to the speed-loop proportional gain 0x60F9:01 (U16). */
TARVEL_API char* set_speed_p(int node, int value);

/* Writes value to the speed-loop integral gain 0x60F9:02 and then the same
 * value to 0x60F9:07 (both U16); a failed first write skips the second. */
TARVEL_API char* set_speed_i(int node, int value);

/* Restarts the drive: writes 0xAA55 to 0x2FFF:00 (U16) and returns about
 * 2 seconds after the drive accepted it. */
TARVEL_API char* drive_reboot(int node);

/* Stiffness in kg*m^2/deg/s^2: writes value * 1000 to 0x60FB:13 (I32). */
TARVEL_API char* set_stiffness(int node, int value);

/* Damping in kg*m^2/deg/s: writes value * 10000 to 0x607D:01 (I32). */
TARVEL_API char* set_damping(int node, int value);

/* Current limit: writes value (0 .. 2048) to 0x6073:00 (U16). */
TARVEL_API char* set_cmd_q_max(int node, int value);

/* Torque limit in Nm: reads K, then M, then writes the low 16 bits of
 * round(100 * sqrt(value) * 2048 / K / (M div 10)) to 0x6073:00 (U16). */
TARVEL_API char* set_max_torque(int node, int value);

/* Profile velocity in deg/s, value >= 0: reads R, then writes
 * round(R * value * 512 / 6 / 1875) to 0x6081:00 (U32). */
TARVEL_API char* set_profile_speed(int node, int value);

/* Profile acceleration in deg/s^2, value >= 0: reads R, then writes
 * round(R * (360 * value * 65536) / 4000 / 1000) to 0x6083:00 (U32). */
TARVEL_API char* set_profile_acc(int node, int value);

/* Profile deceleration in deg/s^2, value >= 0: as set_profile_acc, to
 * 0x6084:00 (U32). */
TARVEL_API char* set_profile_dec(int node, int value);

#ifdef __cplusplus
}
#endif

#endif /* TARVEL_TARVEL_H */
