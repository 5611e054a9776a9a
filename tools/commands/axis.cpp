#include "commands/axis.h"

#include <chrono>
#include <thread>

#include "commands/report.h"
#include "drive_state.h"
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
constexpr auto kRestPoll = milliseconds(20);
constexpr int kControlwordObject = 0x604000;

struct Where {
    bool known = false;
    int64_t position = 0;  // deg
    int64_t speed = 0;     // deg/s
    uint16_t statusword = 0;
    std::string error;  // why it is not known
};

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
    if (!w.known || w.speed != 0) return false;
    const auto s = StateOf(w.statusword);
    return TargetReached(w.statusword) || (s != PowerState::OperationEnabled && s != PowerState::QuickStopActive);
}

Where WaitForRest(const Context& ctx) {
    const auto deadline = steady_clock::now() + kRestWait;
    Where w = Look(ctx);
    while (!AtRest(w) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRestPoll);
        w = Look(ctx);
    }
    return w;
}

std::string WhereText(const Context& ctx, const Where& w) {
    if (!w.known) return "the drive does not answer: " + CallErrorText(ctx, w.error);
    return std::to_string(w.position) + " deg, statusword " + Hex16(w.statusword) + " (" +
           StateName(StateOf(w.statusword)) + ")";
}

// The controlword as the drive has it, with halt set.
Envelope WriteHalt(const Context& ctx) {
    char type[] = "U16";
    Envelope cw = TakeResult(read_int(ctx.node, kControlwordObject, type));
    const int64_t now = cw.ok ? std::get<int64_t>(cw.data) : 0x000F;
    return TakeResult(set_controlword(ctx.node, static_cast<int>(now | cia402::kHalt)));
}

void Say(const Context& ctx, const std::string& text) { PrintError(ctx, text); }

// "39 deg/s at 120 deg, statusword ...".
std::string MovingText(const Context& ctx, const Where& w) {
    return (w.known ? std::to_string(w.speed) + " deg/s at " : std::string()) + WhereText(ctx, w);
}

// Waits for rest after the halt was written (`halt`, its envelope); true at
// rest, else says why a quick stop follows.
bool HaltedToRest(const Context& ctx, const Envelope& halt) {
    if (!halt.ok) {
        Say(ctx, "halt failed: " + CallErrorText(ctx, halt.error.value_or("unknown error")) + "; quick stop");
        return false;
    }
    const Where w = WaitForRest(ctx);
    if (AtRest(w)) {
        Say(ctx, "halt: the axis is at rest at " + WhereText(ctx, w));
        return true;
    }
    Say(ctx, "halt: not at rest after " + std::to_string(kRestWait.count()) + " s (" + MovingText(ctx, w) + "); quick stop");
    return false;
}

bool QuickStoppedToRest(const Context& ctx) {
    Envelope quick = TakeResult(set_controlword(ctx.node, Word(Command::QuickStop)));
    if (!quick.ok) {
        Say(ctx, "quick stop failed: " + CallErrorText(ctx, quick.error.value_or("unknown error")) + "; the axis may still be moving");
        return false;
    }
    const Where w = WaitForRest(ctx);
    if (AtRest(w)) {
        Say(ctx, "quick stop: the axis is at rest at " + WhereText(ctx, w));
        return true;
    }
    Say(ctx, "quick stop: the axis is not at rest: " + MovingText(ctx, w));
    return false;
}

// The rest of halt and quick-stop after their write: the wait for rest.
bool ReportRest(const Context& ctx, const char* name, const Envelope& written) {
    if (ctx.json) PrintEnvelope(written);
    if (!written.ok) {
        PrintCallError(ctx, written.error.value_or("unknown error"));
        return false;
    }
    const Where w = WaitForRest(ctx);
    if (!AtRest(w)) {
        PrintError(ctx, std::string(name) + ": the axis did not come to rest within " + std::to_string(kRestWait.count()) +
                   " s: " + WhereText(ctx, w));
        return false;
    }
    if (!ctx.json) PrintResult(ctx, std::string(name) + ": at rest at " + WhereText(ctx, w));
    return true;
}

}  // namespace

bool StopAxis(Context& ctx, const std::string& why) { return StopAxes(ctx, {ctx.node}, why); }

bool StopAxes(Context& ctx, const std::vector<int>& nodes, const std::string& why) {
    ClearProgress();
    // Every halt first, so that no axis runs on while another one brakes.
    std::vector<Envelope> halts;
    for (int node : nodes) {
        ctx.node = node;
        ctx.moving.erase(node);
        Say(ctx, why + ": halting the axis");
        halts.push_back(WriteHalt(ctx));
    }
    bool at_rest = true;
    for (size_t i = 0; i < nodes.size(); ++i) {
        ctx.node = nodes[i];
        at_rest = (HaltedToRest(ctx, halts[i]) || QuickStoppedToRest(ctx)) && at_rest;
    }
    return at_rest;
}

bool RunHalt(Context& ctx, const std::vector<std::string>&) { return ReportRest(ctx, "halt", WriteHalt(ctx)); }

bool RunQuickStop(Context& ctx, const std::vector<std::string>&) {
    return ReportRest(ctx, "quick-stop", TakeResult(set_controlword(ctx.node, Word(Command::QuickStop))));
}

}  // namespace tarvel::tool
