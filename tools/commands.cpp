/*
 * Holds the table of command-line commands together with the functions that check their arguments
 * and run them. An argument is tested as text first, by CheckArg and, for some commands, by a
 * check function in the table; the run function then parses the same text again and does not look
 * at parse failures. Drive calls return text that TakeResult turns into an Envelope, and Report
 * prints it and gives the bool a command returns. Commands that wait, such as enable and move,
 * poll the drive until a state, a position or a deadline is reached. The Context passed along
 * carries the node, the output form and whether the axis was commanded.
 */
#include "commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "axis.h"
#include "ble_link.h"
#include "drive_state.h"
#include "envelope.h"
#include "interrupt.h"
#include "log/logger.h"
#include "meanings.h"
#include "objects.h"
#include "progress.h"
#include "tools.h"
#include "tarvel/tarvel.h"
#include "variant.h"
#include "vendor_library.h"

namespace tarvel::tool {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Packed as index * 256 + sub-index like the other object numbers here, so this is object
// 0x1008:00.
constexpr int kIdentityObject = 0x100800;  // manufacturer device name
constexpr auto kStatePollInterval = milliseconds(20);
// Measured for each controlword step on its own, so the three steps of enable may together take up
// to about three times this long.
constexpr auto kStateTimeout = milliseconds(1000);
constexpr auto kMovePollInterval = milliseconds(50);

// ---- argument forms ----------------------------------------------------

bool ParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Testing after each digit also prevents overflow: v is at most limit before the next
        // multiplication. With the largest limit used here, 2^40, one more hexadecimal digit gives
        // less than 2^45, far below the 64-bit end.
        if (v > limit) return false;
    }
    out = v;
    return true;
}

// Decimal, or hexadecimal after 0x; an optional leading minus.
bool ParseNumberText(std::string text, int64_t min, int64_t max, int64_t& out) {
    bool negative = false;
    // Only one minus is taken off, and it comes before the prefix: -0x10 becomes -16, while --5
    // and 0x-10 fail in ParseUnsigned.
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.erase(0, 1);
    }
    int base = 10;
    // The length must be over 2 so that a bare 0x is not stripped to nothing; it stays decimal and
    // fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.erase(0, 2);
    }
    uint64_t magnitude = 0;
    // The bound of 2^40 lies well outside the 32-bit ranges callers ask for, yet is small enough
    // that the magnitude can be negated as int64_t without overflow. The real range is tested
    // afterwards, on the signed value.
    if (!ParseUnsigned(text, base, uint64_t{1} << 40, magnitude)) return false;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < min || v > max) return false;
    out = v;
    return true;
}

// Accepts the packed form and the INDEX:SUB form, both in hexadecimal with or without 0x. For
// 0x6061:00 the parts are 0x6061 and 0, giving 0x6061 * 256 + 0 = 0x606100, the same int as the
// packed text 0x606100. On failure out is left as it was.
bool ParseIndexText(const std::string& text, int& out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    uint64_t index = 0, sub = 0;
    if (const auto colon = t.find(':'); colon != std::string::npos) {
        std::string sub_text = t.substr(colon + 1);
        if (sub_text.size() > 2 && sub_text[0] == '0' && (sub_text[1] == 'x' || sub_text[1] == 'X'))
            sub_text.erase(0, 2);
        // The two halves have separate limits, so a sub-index above 0xFF cannot carry into the
        // index. An empty half, as in 6061: or :00, is refused by ParseUnsigned.
        if (!ParseUnsigned(t.substr(0, colon), 16, 0xFFFF, index) || !ParseUnsigned(sub_text, 16, 0xFF, sub))
            return false;
        out = static_cast<int>(index * 256 + sub);
        return true;
    }
    // The packed form index * 256 + sub-index is always written in hexadecimal.
    if (t.size() != 6 || !ParseUnsigned(t, 16, 0xFFFFFF, index)) return false;
    out = static_cast<int>(index);
    return true;
}

// ---- printing -----------------------------------------------------------

std::string DataText(const Envelope& env) {
    if (const auto* n = std::get_if<int64_t>(&env.data)) return std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&env.data)) return *s;
    return "";
}

// Gives 0 when the envelope holds no integer, which cannot be told from a real 0. Callers
// therefore look at env.ok before they use the result as a reading.
int64_t DataInt(const Envelope& env) {
    const auto* n = std::get_if<int64_t>(&env.data);
    return n ? *n : 0;
}

// Prints one call's outcome: the envelope under --json, else `line(env)` on
// success; the error text on standard error on failure.
bool Report(const Context& ctx, const Envelope& env, const std::function<std::string(const Envelope&)>& line) {
    // Printed before the test for failure, so under --json a failed call gives both its envelope
    // on standard output and the error text on standard error.
    if (ctx.json) std::cout << env.text << '\n';
    if (!env.ok) {
        PrintError(env.error.value_or("unknown error"));
        return false;
    }
    if (!ctx.json) {
        // An empty text means that there is nothing to say; Step and Poll pass Fixed("") so that a
        // successful call leaves no blank line.
        const std::string text = line(env);
        if (!text.empty()) std::cout << text << '\n';
    }
    return true;
}

// "label: value unit".
std::function<std::string(const Envelope&)> Labelled(const char* label) {
    // The lambda keeps the pointer and not a copy of the text, so label must outlive it. The
    // callers pass string literals or the constant arrays below.
    return [label](const Envelope& env) {
        std::string out = std::string(label) + ": " + DataText(env);
        if (env.unit) out += " " + *env.unit;
        return out;
    };
}

// For calls whose success line is known before the reply comes, mainly writes. The line repeats
// what was requested, not a value read back from the drive.
std::function<std::string(const Envelope&)> Fixed(std::string text) {
    return [text = std::move(text)](const Envelope&) { return text; };
}

std::string StatusText(uint16_t sw) { return Hex16(sw) + " (" + StateName(StateOf(sw)) + ")"; }

// A call a command makes only to watch the drive (the polls of enable and
// move): nothing is printed unless it fails, under --json neither, so that
// --json shows the calls that change or report something and not one
// envelope per poll.
bool Poll(const Context& ctx, const Envelope& env) {
    if (env.ok) return true;
    return Report(ctx, env, Fixed(""));
}

// Reads the statusword quietly.
bool ReadStatus(const Context& ctx, uint16_t& sw) {
    Envelope env = TakeResult(read_statusword(ctx.node));
    if (!Poll(ctx, env)) return false;
    sw = static_cast<uint16_t>(DataInt(env));
    return true;
}

// ---- the commands ---------------------------------------------------------

// The library warns on standard error that no cxcan adapter is attached. That
// is worth saying to a user who asked for cxcan ports, not on every listing of
// all of them: this keeps that one record back and passes the others on.
class QuietCxcanListing {
public:
    // SetSink hands back the sink it replaces, which is kept for the destructor. While this object
    // lives, records below Info are dropped and the others are formatted and printed here.
    QuietCxcanListing()
        : previous_(log::SetSink([](const log::Record& r) {
              // The record is recognised by its exact text, so this string must stay the same as
              // the message the library logs; otherwise the warning shows again in every full
              // listing.
              if (r.level == log::Level::Warn && r.message == "no cxcan device found") return;
              if (r.level >= log::Level::Info) PrintLine(log::FormatRecord(r));
          })) {}
    // Puts the earlier sink back on every way out of the scope, an exception included.
    ~QuietCxcanListing() { log::SetSink(previous_); }

private:
    log::Sink previous_;
};

// Goes on after a failed transport, so the remaining ones are still listed; the command then fails
// as a whole.
bool RunPorts(Context& ctx, const std::vector<std::string>& args) {
    const bool all = args.empty();
    const std::vector<std::string> types = all ? std::vector<std::string>{"serial", "pcan", "cxcan"} : args;
    bool ok = true;
    for (const std::string& type : types) {
        // list_ports takes a char pointer, so it gets a writable copy, while type stays untouched
        // for the output line and the vendor note.
        std::string t = type;
        std::optional<QuietCxcanListing> quiet;
        if (all && type == "cxcan") quiet.emplace();
        Envelope env = TakeResult(list_ports(t.data()));
        // Ends the filtering as soon as the call is over, so that what follows is logged through
        // the usual sink again.
        quiet.reset();
        // Report stands to the left of && on purpose: with ok first, a failure in one transport
        // would short-circuit and hide the listings of the later ones.
        ok = Report(ctx, env,
                    [&](const Envelope& e) {
                        std::string out = type + ":";
                        if (const auto* list = std::get_if<std::vector<std::string>>(&e.data)) {
                            for (const std::string& name : *list) out += " " + name;
                        } else {
                            out += " none";
                        }
                        return out;
                    }) &&
             ok;
        // On standard error, so that the listing stays as it is.
        if (const std::string note = VendorLibraryNote(type); !note.empty())
            std::cerr << kToolName << ": " << note << "\n";
    }
    return ok;
}

// The node comes from the command's own NODE argument, not from ctx.node; write, read-text and
// write-text do the same. The named commands such as position use ctx.node.
bool RunRead(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    Envelope env = TakeResult(read_int(ParseInteger(args[0]), od, type.data()));
    return Report(ctx, env, [&](const Envelope& e) { return IndexText(od) + " = " + DataText(e); });
}

bool RunWrite(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    // Kept in 64 bits for the output line. For VALUE 4294967295 the line shows that number, while
    // the int passed to write_int holds the same 32 bits and would print as -1.
    int64_t value = 0;
    ParseNumberText(args[3], INT32_MIN, UINT32_MAX, value);  // checked, and in the type's range
    Envelope env = TakeResult(write_int(ParseInteger(args[0]), od, type.data(), ParseInteger(args[3])));
    return Report(ctx, env, Fixed(IndexText(od) + " <- " + std::to_string(value)));
}

// VALUE must fit TYPE before anything is sent.
std::string CheckWrite(const std::vector<std::string>& args) {
    return CheckValueForType(args[2], [&] {
        int64_t v = 0;
        ParseNumberText(args[3], INT32_MIN, UINT32_MAX, v);
        return v;
    }());
}

bool RunReadText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    Envelope env = TakeResult(read_string(ParseInteger(args[0]), od));
    return Report(ctx, env, [&](const Envelope& e) { return IndexText(od) + " = \"" + DataText(e) + "\""; });
}

bool RunWriteText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    // A copy, because write_string takes a char pointer and args is const. The output line is
    // built from args[2] itself.
    std::string text = args[2];
    Envelope env = TakeResult(write_string(ParseInteger(args[0]), od, text.data()));
    return Report(ctx, env, Fixed(IndexText(od) + " <- \"" + args[2] + "\""));
}

bool RunName(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(read_string(ctx.node, kIdentityObject)), Labelled("name"));
}

// The statusword, and in Fault the drive's error code 0x603F in words.
bool RunStatus(Context& ctx, const std::vector<std::string>&) {
    Envelope env = TakeResult(read_statusword(ctx.node));
    if (!Report(ctx, env,
                [](const Envelope& e) { return "statusword: " + StatusText(static_cast<uint16_t>(DataInt(e))); }))
        return false;
    const PowerState state = StateOf(static_cast<uint16_t>(DataInt(env)));
    // Only the two fault states lead to a second call, so under --json a drive in fault gives two
    // envelopes, one per line, where any other state gives one.
    if (state != PowerState::Fault && state != PowerState::FaultReactionActive) return true;
    // An array and not a literal, since read_int takes a char pointer to non-const and a string
    // literal does not convert to that.
    char type[] = "U16";
    Envelope code = TakeResult(read_int(ctx.node, 0x603F00, type));
    if (ctx.json) std::cout << code.text << '\n';
    // Failure to read the code does not fail the command: the statusword, which is what was asked
    // for, has been reported already.
    if (!code.ok) {
        // A drive without 0x603F still has its state shown.
        if (!ctx.json) std::cout << "error code: not readable (" << DescribeError(code.error.value_or("")) << ")\n";
        return true;
    }
    if (!ctx.json) std::cout << "error code: " << DescribeErrorCode(static_cast<uint16_t>(DataInt(code))) << '\n';
    return true;
}

// Writes one controlword command and waits (bounded) for the state it leads to.
bool Step(const Context& ctx, int controlword, PowerState want, uint16_t& sw) {
    if (!Report(ctx, TakeResult(set_controlword(ctx.node, controlword)), Fixed(""))) return false;
    const auto deadline = steady_clock::now() + kStateTimeout;
    while (true) {
        if (!ReadStatus(ctx, sw)) return false;
        if (StateOf(sw) == want) return true;
        // Tested after the reading and its comparison, so the drive is looked at least once and a
        // state that arrives on the final poll still counts. With 20 ms pauses in 1000 ms that is
        // at most about 50 looks, fewer when the link is slow.
        if (steady_clock::now() >= deadline) {
            PrintError("controlword " + Hex16(static_cast<uint16_t>(controlword)) + " did not lead to " +
                       StateName(want) + ": statusword " + StatusText(sw));
            return false;
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

bool RunEnable(Context& ctx, const std::vector<std::string>&) {
    // Set before the first call, so it holds even if enable fails halfway with the drive already
    // partly switched on.
    ctx.axis_commanded = true;
    uint16_t sw = 0;
    if (!ReadStatus(ctx, sw)) return false;
    const PowerState state = StateOf(sw);
    if (state == PowerState::Fault || state == PowerState::FaultReactionActive) {
        PrintError("the drive reports a fault (statusword " + StatusText(sw) + "); clear it with fault-reset first");
        return false;
    }
    // A drive that is already enabled is left alone. Running the sequence anyway would begin with
    // shutdown, which takes an enabled axis out of operation.
    if (state != PowerState::OperationEnabled) {
        // The order is that of the CiA 402 state machine: each command is valid only from the
        // state the one before it leads to, so each Step waits for its state. The || chain stops
        // at the first step that fails, and that step has printed the reason.
        if (!Step(ctx, kShutdown, PowerState::ReadyToSwitchOn, sw) ||
            !Step(ctx, kSwitchOn, PowerState::SwitchedOn, sw) ||
            !Step(ctx, kEnableOperation, PowerState::OperationEnabled, sw))
            return false;
    }
    if (!ctx.json) std::cout << "enable: " << StatusText(sw) << '\n';
    return true;
}

// Under CiA 402, shutdown leads to ready to switch on from switch on disabled, switched on and
// operation enabled alike, so the current state need not be read first. A drive in Fault does not
// follow it, and Step then fails after its timeout.
bool RunDisable(Context& ctx, const std::vector<std::string>&) {
    uint16_t sw = 0;
    if (!Step(ctx, kShutdown, PowerState::ReadyToSwitchOn, sw)) return false;
    if (!ctx.json) std::cout << "disable: " << StatusText(sw) << '\n';
    return true;
}

// Under CiA 402 a drive leaves Fault only when the cause is gone. If it persists, the expected
// state never comes and Step reports the statusword it last saw.
bool RunFaultReset(Context& ctx, const std::vector<std::string>&) {
    uint16_t sw = 0;
    if (!Step(ctx, kFaultReset, PowerState::SwitchOnDisabled, sw)) return false;
    if (!ctx.json) std::cout << "fault-reset: " << StatusText(sw) << '\n';
    return true;
}

// Sends the value as given and does not wait for or check a resulting state, unlike enable and
// disable. The U16 rule in the table keeps the value within 0 .. 65535, so the cast for printing
// loses nothing.
bool RunControlword(Context& ctx, const std::vector<std::string>& args) {
    ctx.axis_commanded = true;
    const int value = ParseInteger(args[0]);
    return Report(ctx, TakeResult(set_controlword(ctx.node, value)),
                  Fixed("controlword <- " + Hex16(static_cast<uint16_t>(value))));
}

bool RunMode(Context& ctx, const std::vector<std::string>& args) {
    auto text = [](int64_t mode) {
        // ModeName may return null for a number it has no name for; the number is then printed
        // alone.
        const char* name = ModeName(mode);
        return std::to_string(mode) + (name ? std::string(" (") + name + ")" : std::string());
    };
    if (args.empty()) {
        return Report(ctx, TakeResult(read_operation_mode_buffer(ctx.node)),
                      [&](const Envelope& e) { return "mode: " + text(DataInt(e)); });
    }
    const int mode = ParseInteger(args[0]);
    return Report(ctx, TakeResult(set_operation_mode(ctx.node, mode)), Fixed("mode <- " + text(mode)));
}

// Checks neither the power state nor the halt bit and returns once the write is answered; move
// does those checks and waits.
bool RunTarget(Context& ctx, const std::vector<std::string>& args) {
    ctx.axis_commanded = true;
    return Report(ctx, TakeResult(set_target_position(ctx.node, ParseInteger(args[0]))),
                  Fixed("target <- " + args[0] + " deg"));
}

// Sets the target and waits until the drive reports it reached. A stop
// request or the time running out brings the axis to rest first.
bool RunMove(Context& ctx, const std::vector<std::string>& args) {
    const int target = ParseInteger(args[0]);
    uint16_t sw = 0;
    if (!ReadStatus(ctx, sw)) return false;
    if (StateOf(sw) != PowerState::OperationEnabled) {
        PrintError("move needs operation enabled, the drive is in " + StatusText(sw) + "; run enable first");
        return false;
    }
    // Set only after the state check, so a move that is refused does not mark the axis as
    // commanded.
    ctx.axis_commanded = true;
    // A halt left set (by halt, or an earlier stop) would hold the new target back.
    char u16[] = "U16";
    Envelope cw = TakeResult(read_int(ctx.node, 0x604000, u16));
    // Only the halt bit is cleared and the rest is written back: 0x010F becomes 0x000F, which
    // keeps the drive enabled. If the controlword cannot be read, this step is skipped and the
    // move goes on.
    if (cw.ok && (DataInt(cw) & kHaltBit) &&
        !Report(ctx, TakeResult(set_controlword(ctx.node, static_cast<int>(DataInt(cw) & ~kHaltBit))), Fixed("")))
        return false;
    // Taken before the target is written, so the time shown and the timeout both include that
    // call.
    const auto start = steady_clock::now();
    if (!Report(ctx, TakeResult(set_target_position(ctx.node, target)), Fixed(""))) return false;
    const auto deadline = start + std::chrono::seconds(ctx.move_timeout_s);
    while (true) {
        Envelope pos = TakeResult(read_pos_actual(ctx.node));
        if (!Poll(ctx, pos)) return false;
        if (!ReadStatus(ctx, sw)) return false;
        const int64_t at = DataInt(pos);
        // Both conditions are needed. The reached bit may still be set from an earlier move, and
        // the position alone may only be passing through. One degree either way is allowed: for
        // target 90, readings of 89, 90 and 91 count. This test comes first, so an arrival noticed
        // together with Ctrl-C or the deadline is still a success.
        if (TargetReached(sw) && at >= target - 1 && at <= target + 1) {
            ClearProgress();
            // The polls print nothing under --json, so the last position envelope is printed here
            // as the result of the move.
            if (ctx.json) std::cout << pos.text << '\n';  // where the move ended
            if (!ctx.json) {
                const double s = std::chrono::duration<double>(steady_clock::now() - start).count();
                char took[32];
                std::snprintf(took, sizeof took, "%.1f s", s);
                std::cout << "move: reached " << at << " deg in " << took << '\n';
            }
            return true;
        }
        // The drive left operation enabled by itself, for example through a fault, so the command
        // ends here without calling StopAxis.
        if (StateOf(sw) != PowerState::OperationEnabled) {
            ClearProgress();
            PrintError("the move stopped at " + std::to_string(at) + " deg: statusword " + StatusText(sw));
            return false;
        }
        // Tested on every round after fresh readings, and before the deadline, so a stop request
        // takes precedence over a timeout.
        if (Interrupted()) {
            StopAxis(ctx, "interrupted during move " + std::to_string(target));
            return false;
        }
        if (steady_clock::now() >= deadline) {
            PrintError("target " + std::to_string(target) + " deg not reached within " +
                       std::to_string(ctx.move_timeout_s) + " s (at " + std::to_string(at) + " deg)");
            StopAxis(ctx, "move timed out");
            return false;
        }
        if (ProgressEnabled()) {
            // This extra read is made only when progress is shown. It goes through neither Poll
            // nor Report, so if it fails the line just lacks the speed and the move continues.
            Envelope speed = TakeResult(read_speed_real(ctx.node));
            std::string line = "move: at " + std::to_string(at) + " deg";
            if (speed.ok) line += ", " + std::to_string(DataInt(speed)) + " deg/s";
            line += ", " + std::to_string(target - at) + " deg to go";
            ShowProgress(line);
        }
        // Either result leads back to the top of the loop. After an interrupt, position and
        // statusword are read once more before the axis is stopped.
        if (SleepUnlessInterrupted(kMovePollInterval)) continue;  // looked at again right away
    }
}

bool RunReboot(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(drive_reboot(ctx.node)), Fixed("reboot: the drive restarted"));
}

// A named drive call that reads one value: `tarvel position` and the like.
template <char* (*Call)(int), const char* Label>
bool RunReadCall(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(Call(ctx.node)), Labelled(Label));
}

// A named drive call that writes one value.
template <char* (*Call)(int, int), const char* Label, const char* Unit>
bool RunSetCall(Context& ctx, const std::vector<std::string>& args) {
    // Shows VALUE as the user typed it, so 0x10 stays 0x10 in the output while the drive gets 16.
    std::string line = std::string(Label) + " <- " + args[0];
    if (Unit[0] != '\0') line += std::string(" ") + Unit;
    return Report(ctx, TakeResult(Call(ctx.node, ParseInteger(args[0]))), Fixed(line));
}

// Reads without a value, writes with one.
template <char* (*Read)(int), char* (*Set)(int, int), const char* Label, const char* Unit>
bool RunReadOrSet(Context& ctx, const std::vector<std::string>& args) {
    // The table marks VALUE as optional for the commands that use this, so an empty list is a
    // valid request to read and not an error.
    if (args.empty()) return RunReadCall<Read, Label>(ctx, args);
    return RunSetCall<Set, Label, Unit>(ctx, args);
}

// Named arrays because C++ does not accept a string literal as a template argument. They also last
// for the whole run, which Labelled relies on when it keeps the pointer.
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
// RunSetCall tests the first character, so this empty unit leaves out the separating space as
// well.
constexpr char kNoUnit[] = "";
constexpr char kNm[] = "Nm";
constexpr char kDegS[] = "deg/s";
constexpr char kDegS2[] = "deg/s^2";
constexpr char kDampingUnit[] = "kg*m^2/deg/s";
constexpr char kStiffnessUnit[] = "kg*m^2/deg/s^2";

const ArgRule kNodeArg{"NODE", ArgKind::Node};
const ArgRule kIndexArg{"INDEX", ArgKind::Index};

}  // namespace

// Built on the first call and never changed afterwards. FindCommand hands out pointers into this
// vector, and adding or removing entries later could leave them dangling.
const std::vector<CommandSpec>& Commands() {
    // Each row gives the name, the argument rules, a flag that is false for ports, ble-scan and
    // plot, the short and the long help, and the run function. Two more fields may follow: a flag,
    // true for watch and record, which take the rest of the line, and a check of all the arguments
    // together. Since the check comes last, write has to spell out false before it. A rule ending
    // in true is an argument that may be left out, so the run function must cope with an empty
    // list.
    static const std::vector<CommandSpec> commands = {
        {"ports",
         {{"TYPE", ArgKind::PortType, true}},
         false,
         "list the ports of a transport (serial, pcan, cxcan)",
         "Lists the port names of one transport, or of all three without TYPE.",
         RunPorts},
        {"ble-scan",
         {},
         false,
         "list the drives that advertise over Bluetooth LE",
         "Listens --seconds S (default 5) for Bluetooth LE advertisements of the drive's\n"
         "service 0000abf0-0000-1000-8000-00805f9b34fb and lists each drive once:\n"
         "address, RSSI and name. --json prints a list of {address, name, rssi}.",
         RunBleScan},
        {"read",
         {kNodeArg, kIndexArg, {"TYPE", ArgKind::Type}},
         true,
         "read an integer object",
         "Reads object INDEX of drive NODE as TYPE: I8, I16, I32, U8, U16, U32 (also Int8 ... Uint32).\n"
         "INDEX is 0x606100 (index * 256 + sub-index) or 0x6061:00.",
         RunRead},
        {"write",
         {kNodeArg, kIndexArg, {"TYPE", ArgKind::Type}, {"VALUE", ArgKind::Integer}},
         true,
         "write an integer object",
         "Writes VALUE (decimal or 0x hexadecimal) to object INDEX of drive NODE as TYPE.\n"
         "VALUE must lie in the range of TYPE (U16: 0 .. 65535, I8: -128 .. 127, ...);\n"
         "nothing is sent otherwise.",
         RunWrite,
         false,
         CheckWrite},
        {"read-text",
         {kNodeArg, kIndexArg},
         true,
         "read a text object",
         "Reads object INDEX of drive NODE as a text.",
         RunReadText},
        {"write-text",
         {kNodeArg, kIndexArg, {"TEXT", ArgKind::Text}},
         true,
         "write a text object",
         "Writes TEXT to object INDEX of drive NODE.",
         RunWriteText},
        {"name", {}, true, "the device name (0x1008:00)", "Reads the drive's device name, object 0x1008:00.", RunName},
        {"status",
         {},
         true,
         "the statusword and power state",
         "Reads the statusword 0x6041:00 and names its state; in Fault also the error\n"
         "code 0x603F:00, in words.",
         RunStatus},
        {"enable",
         {},
         true,
         "switch the drive to operation enabled",
         "Writes the controlword commands shutdown (0x06), switch on (0x07) and enable\n"
         "operation (0x0F), checking the statusword after each. Fails on a fault.",
         RunEnable},
        {"disable",
         {},
         true,
         "shut the drive down (controlword 0x06)",
         "Writes shutdown (0x06) and waits for ready to switch on.",
         RunDisable},
        {"fault-reset",
         {},
         true,
         "clear a fault (controlword 0x80)",
         "Writes fault reset (0x80) and waits for switch on disabled.",
         RunFaultReset},
        {"controlword",
         {{"VALUE", ArgKind::U16}},
         true,
         "write the controlword 0x6040:00",
         "Writes VALUE to the controlword.",
         RunControlword},
        {"mode",
         {{"M", ArgKind::I8, true}},
         true,
         "read or set the mode of operation",
         "Without M reads the mode of operation 0x6060:00; with M writes it\n"
         "(1 profile position, 3 profile velocity, 4 profile torque, 6 homing, ...).",
         RunMode},
        {"move",
         {{"DEG", ArgKind::Integer}},
         true,
         "move to DEG degrees and wait",
         "Sets the target position to DEG degrees and waits until the drive reports\n"
         "it reached (statusword bit 10), at most --timeout seconds (default 30).\n"
         "Needs operation enabled in profile position mode (mode 1). On a terminal it\n"
         "shows position, speed and distance left as it goes (not with --quiet).\n"
         "Ctrl-C, or the time running out, halts the axis (controlword bit 8) and, if\n"
         "it does not come to rest within 3 s, quick-stops it; the tool then reports\n"
         "where it stopped (and exits with 130 after Ctrl-C).",
         RunMove},
        {"halt",
         {},
         true,
         "halt the axis (controlword bit 8) and wait for rest",
         "Sets the halt bit of the controlword: the drive brakes with its profile\n"
         "deceleration 0x6084 and holds. Waits up to 3 s for the axis to come to rest.\n"
         "The next move clears the bit.",
         RunHalt},
        {"quick-stop",
         {},
         true,
         "quick-stop the axis (controlword 0x02) and wait for rest",
         "Writes the quick stop command: the drive brakes as its quick stop option\n"
         "code 0x605A says (usually on the quick stop ramp 0x6085, then switch on\n"
         "disabled). Waits up to 3 s for the axis to come to rest.",
         RunQuickStop},
        {"target",
         {{"DEG", ArgKind::Integer}},
         true,
         "set the target position in degrees without waiting",
         "Writes the target position 0x607A:00 for DEG degrees.",
         RunTarget},
        {"position",
         {},
         true,
         "the actual position in degrees",
         "Reads the actual position 0x6063:00 in degrees.",
         RunReadCall<read_pos_actual, kPosition>},
        {"speed",
         {},
         true,
         "the actual speed in degrees per second",
         "Reads the actual velocity 0x606C:00 in degrees per second.",
         RunReadCall<read_speed_real, kSpeed>},
        {"torque",
         {},
         true,
         "the torque in newton-metres",
         "Reads iq and the torque coefficient; prints Nm.",
         RunReadCall<read_torque, kTorque>},
        {"encoder",
         {},
         true,
         "the encoder resolution",
         "Reads the increments per turn, 0x6410:03.",
         RunReadCall<read_encoder_ppr, kEncoder>},
        {"torque-coefficient",
         {},
         true,
         "the torque coefficient",
         "Reads 0x6410:0F in Nm/Arms * 100.",
         RunReadCall<read_torque_coefficient, kTorqueCoefficient>},
        {"iq", {}, true, "the quadrature current in Arms", "Reads 0x2FF0:18 in whole Arms.", RunReadCall<read_iq, kIq>},
        {"max-current",
         {},
         true,
         "the maximum current in AP",
         "Reads 0x6510:03 in whole AP.",
         RunReadCall<read_max_current, kMaxCurrent>},
        {"damping",
         {{"VALUE", ArgKind::Integer, true}},
         true,
         "read or set the damping",
         "Without VALUE reads the damping 0x607D:01; with VALUE writes it, in kg*m^2/deg/s.",
         RunReadOrSet<read_damping, set_damping, kDamping, kDampingUnit>},
        {"stiffness",
         {{"VALUE", ArgKind::Integer, true}},
         true,
         "read or set the stiffness",
         "Without VALUE reads the stiffness 0x60FB:13; with VALUE writes it, in kg*m^2/deg/s^2.",
         RunReadOrSet<read_stiffness, set_stiffness, kStiffness, kStiffnessUnit>},
        {"position-p",
         {{"VALUE", ArgKind::I16}},
         true,
         "set the position-loop gain",
         "Writes VALUE to 0x60FB:01.",
         RunSetCall<set_position_p, kPositionP, kNoUnit>},
        {"speed-p",
         {{"VALUE", ArgKind::U16}},
         true,
         "set the speed-loop proportional gain",
         "Writes VALUE to 0x60F9:01.",
         RunSetCall<set_speed_p, kSpeedP, kNoUnit>},
        {"speed-i",
         {{"VALUE", ArgKind::U16}},
         true,
         "set the speed-loop integral gain",
         "Writes VALUE to 0x60F9:02 and then to 0x60F9:07.",
         RunSetCall<set_speed_i, kSpeedI, kNoUnit>},
        {"q-max",
         {{"VALUE", ArgKind::Integer}},
         true,
         "set the current limit (0 .. 2048)",
         "Writes VALUE to the current limit 0x6073:00.",
         RunSetCall<set_cmd_q_max, kQMax, kNoUnit>},
        {"max-torque",
         {{"NM", ArgKind::Integer}},
         true,
         "set the current limit for a torque in Nm",
         "Converts NM with the torque coefficient and maximum current and writes 0x6073:00.",
         RunSetCall<set_max_torque, kMaxTorque, kNm>},
        {"profile-speed",
         {{"DEG/S", ArgKind::Integer}},
         true,
         "set the profile velocity",
         "Writes the profile velocity 0x6081:00 for DEG/S degrees per second.",
         RunSetCall<set_profile_speed, kProfileSpeed, kDegS>},
        {"profile-acc",
         {{"DEG/S2", ArgKind::Integer}},
         true,
         "set the profile acceleration",
         "Writes the profile acceleration 0x6083:00 for DEG/S2 degrees per second squared.",
         RunSetCall<set_profile_acc, kProfileAcc, kDegS2>},
        {"profile-dec",
         {{"DEG/S2", ArgKind::Integer}},
         true,
         "set the profile deceleration",
         "Writes the profile deceleration 0x6084:00 for DEG/S2 degrees per second squared.",
         RunSetCall<set_profile_dec, kProfileDec, kDegS2>},
        {"reboot",
         {},
         true,
         "restart the drive",
         "Writes the restart command 0xAA55 to 0x2FFF:00; takes about 2 s.",
         RunReboot},
        {"watch",
         {{"[--every MS] [--count N] VALUE...", ArgKind::Text}},
         true,
         "read values again and again",
         "Reads the VALUEs every MS milliseconds (default 200) and prints one row per\n"
         "round, with the time in seconds since the first, until Ctrl-C or N rounds.\n"
         "A VALUE is one of position, speed, torque, iq, statusword, mode, error-code,\n"
         "or an object as INDEX TYPE (0x6041:00 U16). Takes the rest of the line.",
         RunWatch,
         true,
         CheckWatch},
        {"record",
         {{"CSV [--every MS] VALUE... -- COMMAND...", ArgKind::Text}},
         true,
         "record values while commands run",
         "Reads the VALUEs (as watch names them) every MS milliseconds (default 50)\n"
         "while the COMMANDs after -- run, and writes them to CSV: a header row\n"
         "(\"time [s],position [deg],...\"), then one row per round, time in seconds\n"
         "since the first. Example: record move.csv position speed -- move 90\n"
         "Takes the rest of the line.",
         RunRecord,
         true,
         CheckRecord},
        {"plot",
         {{"CSV", ArgKind::Text}, {"-o", ArgKind::Literal}, {"SVG", ArgKind::Text}},
         false,
         "draw a recorded CSV as an SVG picture",
         "Draws each column of CSV (as record writes it) against time, one panel per\n"
         "unit, axes labelled with names and units, into the self-contained SVG file.",
         RunPlot},
        {"scan",
         {{"FROM-TO", ArgKind::NodeRange, true}},
         true,
         "find the drives that answer",
         "Asks every node number FROM .. TO (default 1-127) for its device type\n"
         "0x1000:00 and name 0x1008:00 and lists those that answer. A node that does\n"
         "not answer costs the link's answer time (300 ms), so the whole range takes\n"
         "about 40 s; progress shows on a terminal.",
         RunScan},
    };
    return commands;
}

// Matches the whole name exactly, with upper and lower case distinct and no abbreviations. The
// pointer stays valid because the table is static; an unknown name gives null, which the caller
// has to test.
const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// Returns an empty string if value fits the rule, else the finished usage message. The parsed
// numbers are thrown away: the run functions parse the text again, so the limits here must not be
// wider than what ParseInteger and ParseIndex accept.
std::string CheckArg(const ArgRule& arg, const std::string& value) {
    int64_t n = 0;
    int od = 0;
    // For M with the value 200 this gives: M must be an 8-bit value -128 .. 127: 200.
    auto ranged = [&](int64_t min, int64_t max, const char* what) -> std::string {
        if (ParseNumber(value, min, max, n)) return {};
        return arg.name + std::string(" must be ") + what + " " + std::to_string(min) + " .. " + std::to_string(max) +
               ": " + value;
    };
    switch (arg.kind) {
        case ArgKind::I8: return ranged(-128, 127, "an 8-bit value");
        case ArgKind::I16: return ranged(-32768, 32767, "a 16-bit value");
        case ArgKind::U16: return ranged(0, 65535, "a 16-bit value");
        case ArgKind::NodeRange: {
            // The search starts at the second character, so a leading minus is not taken for the
            // separator. In -5-10 the first number is then -5 and fails the range 0 .. 255. A
            // single number without a dash is refused, and so is a range that runs backwards, such
            // as 10-5; 7-7 is allowed.
            const auto dash = value.find('-', 1);
            int64_t to = 0;
            if (dash == std::string::npos || !ParseNumber(value.substr(0, dash), 0, 255, n) ||
                !ParseNumber(value.substr(dash + 1), 0, 255, to) || to < n)
                return arg.name + std::string(" must be two node numbers 0 .. 255 such as 1-127: ") + value;
            return {};
        }
        case ArgKind::Literal:
            // The rule's name doubles as the word that must stand here, as with -o in plot.
            if (value != arg.name) return std::string("expected ") + arg.name + " here, not " + value;
            return {};
        case ArgKind::Node:
            if (!ParseNumberText(value, 0, 255, n))
                return arg.name + std::string(" must be a node number 0 .. 255: ") + value;
            return {};
        case ArgKind::Index:
            if (!ParseIndexText(value, od)) return "INDEX must look like 0x606100 or 0x6061:00: " + value;
            return {};
        case ArgKind::Integer:
            // The range joins the signed and the unsigned 32-bit numbers, because the rule does
            // not know which the object holds. Both -1 and 4294967295 pass and become the same int
            // in ParseInteger.
            if (!ParseNumberText(value, INT32_MIN, UINT32_MAX, n))
                return arg.name + std::string(" must be a 32-bit integer: ") + value;
            return {};
        case ArgKind::PortType:
            if (value != "serial" && value != "pcan" && value != "cxcan")
                return "TYPE must be serial, pcan or cxcan: " + value;
            return {};
        // Accepted as they stand. For write, the type is examined together with the value in
        // CheckWrite, since the limits of one depend on the other.
        case ArgKind::Type:
        case ArgKind::Text: return {};
    }
    return {};
}

// Text that does not parse gives 0, with no sign of the failure, so it must have passed CheckArg
// before.
int ParseInteger(const std::string& text) {
    int64_t n = 0;
    ParseNumberText(text, INT32_MIN, UINT32_MAX, n);
    // Values above 2^31 - 1 travel as the C int with the same 32 bits.
    return static_cast<int>(static_cast<uint32_t>(n));
}

// Like ParseInteger it gives 0 for bad text and relies on the Index rule having been checked.
int ParseIndex(const std::string& text) {
    int od = 0;
    ParseIndexText(text, od);
    return od;
}

// Makes the parser above, which is local to this file, available to other files under the same
// rules: out is written only when the number lies within min .. max.
bool ParseNumber(std::string text, int64_t min, int64_t max, int64_t& out) {
    return ParseNumberText(std::move(text), min, max, out);
}

// The reverse of ParseIndexText: 0x606100 splits into 0x6061 and 0x00 and prints as 0x6061:00. An
// index of up to 24 bits takes 9 characters and the end mark, which fits the buffer.
std::string IndexText(int od) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X:%02X", static_cast<unsigned>(od >> 8), static_cast<unsigned>(od & 0xFF));
    return buf;
}

// Takes the raw error text, since DescribeError is applied here; callers pass env.error or a
// message of their own without the tool name.
void PrintError(const std::string& error) { PrintLine(std::string(kToolName) + ": " + DescribeError(error)); }

}  // namespace tarvel::tool
