#include "commands/motion.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "commands/axis.h"
#include "commands/limits.h"
#include "commands/power.h"
#include "commands/report.h"
#include "drive_state.h"
#include "interrupt.h"
#include "progress.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kControlwordObject = 0x604000;
constexpr auto kMovePollInterval = milliseconds(50);

std::string ModeText(int64_t mode) {
    const char* name = ModeName(mode);
    return std::to_string(mode) + (name ? std::string(" (") + name + ")" : std::string());
}

// A halt left set (by halt, or an earlier stop) would hold a new target back.
bool ClearHalt(const Context& ctx) {
    char u16[] = "U16";
    Envelope cw = TakeResult(read_int(ctx.node, kControlwordObject, u16));
    if (!cw.ok || (DataInt(cw) & cia402::kHalt) == 0) return true;
    return Report(ctx, TakeResult(set_controlword(ctx.node, static_cast<int>(DataInt(cw) & ~cia402::kHalt))),
                  Fixed(""));
}

void PrintReached(const Context& ctx, const Envelope& pos, steady_clock::time_point start) {
    ClearProgress();
    if (ctx.json) {
        PrintEnvelope(pos);  // where the move ended
        return;
    }
    const double s = std::chrono::duration<double>(steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", s);
    PrintResult(ctx, "move: reached " + std::to_string(DataInt(pos)) + " deg in " + took);
}

void ShowMoveProgress(const Context& ctx, int64_t at, int target) {
    if (!ProgressEnabled()) return;
    Envelope speed = TakeResult(read_speed_real(ctx.node));
    std::string line = NodePrefix(ctx) + "move: at " + std::to_string(at) + " deg";
    if (speed.ok) line += ", " + std::to_string(DataInt(speed)) + " deg/s";
    line += ", " + std::to_string(target - at) + " deg to go";
    ShowProgress(line);
}

// Whether the move is over after one look at the drive: reached, or ended
// by the drive, a stop request or the time running out (the axis brought to
// rest first); empty while it goes on.
std::optional<bool> MoveOver(Context& ctx, const Envelope& pos, uint16_t sw, int target,
                             steady_clock::time_point start) {
    const int64_t at = DataInt(pos);
    if (TargetReached(sw) && at >= target - 1 && at <= target + 1) {
        PrintReached(ctx, pos, start);
        return true;
    }
    if (StateOf(sw) != PowerState::OperationEnabled) {
        ClearProgress();
        PrintError(ctx, "the move stopped at " + std::to_string(at) + " deg: statusword " + StatusText(sw));
        return false;
    }
    if (Interrupted()) {
        StopAxis(ctx, "interrupted during move " + std::to_string(target));
        return false;
    }
    if (steady_clock::now() >= start + std::chrono::seconds(ctx.move_timeout_s)) {
        PrintError(ctx, "target " + std::to_string(target) + " deg not reached within " +
                   std::to_string(ctx.move_timeout_s) + " s (at " + std::to_string(at) + " deg)");
        StopAxis(ctx, "move timed out");
        return false;
    }
    return std::nullopt;
}

// Polls until the move is over.
bool WaitForTarget(Context& ctx, int target, steady_clock::time_point start) {
    uint16_t sw = 0;
    while (true) {
        Envelope pos = TakeResult(read_pos_actual(ctx.node));
        if (!Poll(ctx, pos) || !ReadStatus(ctx, sw)) return false;
        if (const auto over = MoveOver(ctx, pos, sw, target, start)) return *over;
        ShowMoveProgress(ctx, DataInt(pos), target);
        SleepUnlessInterrupted(kMovePollInterval);  // a stop request is looked at right away
    }
}

}  // namespace

bool RunMode(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) {
        return Report(ctx, TakeResult(read_operation_mode_buffer(ctx.node)),
                      [](const Envelope& e) { return "mode: " + ModeText(DataInt(e)); });
    }
    const int mode = ParseInteger(args[0]);
    return Report(ctx, TakeResult(set_operation_mode(ctx.node, mode)), Fixed("mode <- " + ModeText(mode)));
}

bool RunTarget(Context& ctx, const std::vector<std::string>& args) {
    const int64_t target = ParseWhole(args[0]);
    if (!CheckConverted(ctx, Converted::TargetPosition, target)) return false;
    MayMove(ctx);
    return Report(ctx, TakeResult(set_target_position(ctx.node, static_cast<int>(target))),
                  Fixed("target <- " + std::to_string(target) + " deg"));
}

// Sets the target and waits until the drive reports it reached.
bool RunMove(Context& ctx, const std::vector<std::string>& args) {
    const int target = static_cast<int>(ParseWhole(args[0]));
    uint16_t sw = 0;
    if (!ReadStatus(ctx, sw)) return false;
    if (StateOf(sw) != PowerState::OperationEnabled) {
        PrintError(ctx, "move needs operation enabled, the drive is in " + StatusText(sw) + "; run enable first");
        return false;
    }
    if (!CheckConverted(ctx, Converted::TargetPosition, target)) return false;
    MayMove(ctx);
    if (!ClearHalt(ctx)) return false;
    const auto start = steady_clock::now();
    if (!Report(ctx, TakeResult(set_target_position(ctx.node, target)), Fixed(""))) return false;
    return WaitForTarget(ctx, target, start);
}

}  // namespace tarvel::tool
