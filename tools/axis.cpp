/*
 * Brings the axis to rest by writing the controlword and then polling the drive until it reports
 * standstill. A full stop has two stages: halt first, then quick stop if the halt cannot be
 * written or the axis is still not at rest after the wait. The two commands run one stage each,
 * without the fallback. They share one snapshot of statusword, speed and position and one test for
 * rest, so the verdict and the printed text come from the same reading.
 */
#include "axis.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "drive_state.h"
#include "envelope.h"
#include "interrupt.h"
#include "progress.h"
#include "tarvel/tarvel.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long each step may take to bring the axis to rest: a drive braking from
// full speed with a gentle ramp needs a few seconds.
constexpr auto kRestWait = std::chrono::seconds(3);
// The three reads of a look come on top of this pause, so the real polling period is longer.
constexpr auto kRestPoll = milliseconds(20);

// The numbers mean something only while known is true. After a failed read they stay 0, which must
// not be taken for a standing axis.
struct Where {
    bool known = false;
    int64_t position = 0;  // deg
    int64_t speed = 0;     // deg/s
    uint16_t statusword = 0;
    std::string error;  // why it is not known
};

// Makes all three reads before checking them. The first failure in the order statusword, speed,
// position supplies the error, and no value is filled in then.
Where Look(const Context& ctx) {
    Where w;
    Envelope sw = TakeResult(read_statusword(ctx.node));
    Envelope speed = TakeResult(read_speed_real(ctx.node));
    Envelope pos = TakeResult(read_pos_actual(ctx.node));
    for (const Envelope* e : {&sw, &speed, &pos}) {
        if (!e->ok) {
            w.error = e->error.value_or("unknown error");
            return w;
        }
    }
    w.known = true;
    w.statusword = static_cast<uint16_t>(std::get<int64_t>(sw.data));
    w.speed = std::get<int64_t>(speed.data);
    w.position = std::get<int64_t>(pos.data);
    return w;
}

// At rest: no speed, and either standing (statusword bit 10 while halted or
// holding) or no longer powered.
bool AtRest(const Where& w) {
    // An unanswered read counts as not at rest, since its speed of 0 is only the default. Speed 0
    // alone is not enough for a powered axis, which also passes through 0 when it reverses.
    // Statusword 0x1637 has bit 10 (0x0400) set, so with speed 0 it counts as at rest.
    if (!w.known || w.speed != 0) return false;
    const PowerState s = StateOf(w.statusword);
    return TargetReached(w.statusword) || (s != PowerState::OperationEnabled && s != PowerState::QuickStopActive);
}

// Returns the last reading whether or not the axis came to rest, so callers must test it with
// AtRest again. A failed read does not end the wait: polling goes on until the deadline, which
// lets a passing communication error clear.
Where WaitForRest(const Context& ctx) {
    const auto deadline = steady_clock::now() + kRestWait;
    Where w = Look(ctx);
    while (!AtRest(w) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRestPoll);
        w = Look(ctx);
    }
    return w;
}

std::string WhereText(const Where& w) {
    if (!w.known) return "the drive does not answer: " + w.error;
    return std::to_string(w.position) + " deg, statusword " + Hex16(w.statusword) + " (" +
           StateName(StateOf(w.statusword)) + ")";
}

// The controlword as the drive has it, with halt set.
Envelope WriteHalt(const Context& ctx) {
    char type[] = "U16";
    Envelope cw = TakeResult(read_int(ctx.node, 0x604000, type));
    // If the read fails, the halt is still attempted, from 0x000F, which gives 0x010F. Otherwise
    // the other bits stay as they were read.
    const int64_t now = cw.ok ? std::get<int64_t>(cw.data) : 0x000F;
    return TakeResult(set_controlword(ctx.node, static_cast<int>(now | kHaltBit)));
}

}  // namespace

bool StopAxis(Context& ctx, const std::string& why) {
    ClearProgress();
    // Set before the first write, so it records that a stop was begun, whatever its outcome.
    ctx.axis_stopped = true;
    PrintLine(std::string(kToolName) + ": " + why + ": halting the axis");
    Envelope halt = WriteHalt(ctx);
    Where w;
    if (halt.ok) {
        w = WaitForRest(ctx);
        if (AtRest(w)) {
            PrintLine(std::string(kToolName) + ": halt: the axis is at rest at " + WhereText(w));
            return true;
        }
        PrintLine(std::string(kToolName) + ": halt: not at rest after " + std::to_string(kRestWait.count()) + " s (" +
                  (w.known ? std::to_string(w.speed) + " deg/s at " : std::string()) + WhereText(w) + "); quick stop");
    } else {
        PrintLine(std::string(kToolName) + ": halt failed: " + halt.error.value_or("unknown error") + "; quick stop");
    }
    // Reached after a failed halt write or after a full wait, so one stop can spend two waits,
    // about 6 s plus the time of the calls.
    Envelope quick = TakeResult(set_controlword(ctx.node, kQuickStop));
    if (!quick.ok) {
        PrintLine(std::string(kToolName) + ": quick stop failed: " + quick.error.value_or("unknown error") +
                  "; the axis may still be moving");
        return false;
    }
    w = WaitForRest(ctx);
    if (AtRest(w)) {
        PrintLine(std::string(kToolName) + ": quick stop: the axis is at rest at " + WhereText(w));
        return true;
    }
    PrintLine(std::string(kToolName) + ": quick stop: the axis is not at rest: " +
              (w.known ? std::to_string(w.speed) + " deg/s at " : std::string()) + WhereText(w));
    return false;
}

bool RunHalt(Context& ctx, const std::vector<std::string>&) {
    Envelope halt = WriteHalt(ctx);
    // Printed before the check, so a failed envelope is shown too. A timeout of the wait below
    // does not appear in it.
    if (ctx.json) std::cout << halt.text << '\n';
    if (!halt.ok) {
        PrintError(halt.error.value_or("unknown error"));
        return false;
    }
    const Where w = WaitForRest(ctx);
    if (!AtRest(w)) {
        PrintError("halt: the axis did not come to rest within " + std::to_string(kRestWait.count()) +
                   " s: " + WhereText(w));
        return false;
    }
    if (!ctx.json) std::cout << "halt: at rest at " << WhereText(w) << '\n';
    return true;
}

bool RunQuickStop(Context& ctx, const std::vector<std::string>&) {
    // Writes the whole controlword instead of changing the one in the drive, so no read has to
    // succeed first.
    Envelope quick = TakeResult(set_controlword(ctx.node, kQuickStop));
    if (ctx.json) std::cout << quick.text << '\n';
    if (!quick.ok) {
        PrintError(quick.error.value_or("unknown error"));
        return false;
    }
    const Where w = WaitForRest(ctx);
    if (!AtRest(w)) {
        PrintError("quick-stop: the axis did not come to rest within " + std::to_string(kRestWait.count()) +
                   " s: " + WhereText(w));
        return false;
    }
    if (!ctx.json) std::cout << "quick-stop: at rest at " << WhereText(w) << '\n';
    return true;
}

}  // namespace tarvel::tool
