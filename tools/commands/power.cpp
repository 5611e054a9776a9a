#include "commands/power.h"

#include <chrono>
#include <thread>

#include "commands/report.h"
#include "drive_state.h"
#include "meanings.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kErrorCodeObject = 0x603F00;
constexpr auto kStatePollInterval = milliseconds(20);
constexpr auto kStateTimeout = milliseconds(1000);

bool InFault(uint16_t sw) {
    const auto state = StateOf(sw);
    return state == PowerState::Fault || state == PowerState::FaultReactionActive;
}

// In Fault: the drive's error code 0x603F in words.
void PrintErrorCode(const Context& ctx) {
    char type[] = "U16";
    Envelope code = TakeResult(read_int(ctx.node, kErrorCodeObject, type));
    if (ctx.json) {
        PrintEnvelope(code);
        return;
    }
    // A drive without 0x603F still has its state shown.
    if (!code.ok) PrintResult(ctx, "error code: not readable (" + CallErrorText(ctx, code.error.value_or("")) + ")");
    else PrintResult(ctx, "error code: " + DescribeErrorCode(static_cast<uint16_t>(DataInt(code))));
}

// Writes one command of the state machine and waits (bounded) for the state it leads to.
bool Step(const Context& ctx, Command command, PowerState want, uint16_t& sw) {
    const int controlword = Word(command);
    if (!Report(ctx, TakeResult(set_controlword(ctx.node, controlword)), Fixed(""))) return false;
    const auto deadline = steady_clock::now() + kStateTimeout;
    while (true) {
        if (!ReadStatus(ctx, sw)) return false;
        if (StateOf(sw) == want) return true;
        if (steady_clock::now() >= deadline) {
            PrintError(ctx, "controlword " + Hex16(static_cast<uint16_t>(controlword)) + " did not lead to " +
                       StateName(want) + ": statusword " + StatusText(sw));
            return false;
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

// Prints "what: statusword" after a step.
bool Stepped(const Context& ctx, const char* what, Command command, PowerState want) {
    uint16_t sw = 0;
    if (!Step(ctx, command, want, sw)) return false;
    if (!ctx.json) PrintResult(ctx, std::string(what) + ": " + StatusText(sw));
    return true;
}

}  // namespace

bool ReadStatus(const Context& ctx, uint16_t& sw) {
    Envelope env = TakeResult(read_statusword(ctx.node));
    if (!Poll(ctx, env)) return false;
    sw = static_cast<uint16_t>(DataInt(env));
    return true;
}

// The statusword, and in Fault the drive's error code 0x603F in words.
bool RunStatus(Context& ctx, const std::vector<std::string>&) {
    Envelope env = TakeResult(read_statusword(ctx.node));
    if (!Report(ctx, env,
                [](const Envelope& e) { return "statusword: " + StatusText(static_cast<uint16_t>(DataInt(e))); }))
        return false;
    if (InFault(static_cast<uint16_t>(DataInt(env)))) PrintErrorCode(ctx);
    return true;
}

bool RunEnable(Context& ctx, const std::vector<std::string>&) {
    MayMove(ctx);
    uint16_t sw = 0;
    if (!ReadStatus(ctx, sw)) return false;
    if (InFault(sw)) {
        PrintError(ctx, "the drive reports a fault (statusword " + StatusText(sw) + "); clear it with fault-reset first");
        return false;
    }
    if (StateOf(sw) != PowerState::OperationEnabled) {
        if (!Step(ctx, Command::Shutdown, PowerState::ReadyToSwitchOn, sw) ||
            !Step(ctx, Command::SwitchOn, PowerState::SwitchedOn, sw) ||
            !Step(ctx, Command::EnableOperation, PowerState::OperationEnabled, sw))
            return false;
    }
    if (!ctx.json) PrintResult(ctx, "enable: " + StatusText(sw));
    return true;
}

bool RunDisable(Context& ctx, const std::vector<std::string>&) {
    return Stepped(ctx, "disable", Command::Shutdown, PowerState::ReadyToSwitchOn);
}

bool RunFaultReset(Context& ctx, const std::vector<std::string>&) {
    return Stepped(ctx, "fault-reset", Command::FaultReset, PowerState::SwitchOnDisabled);
}

bool RunControlword(Context& ctx, const std::vector<std::string>& args) {
    MayMove(ctx);
    const int value = ParseInteger(args[0]);
    return Report(ctx, TakeResult(set_controlword(ctx.node, value)),
                  Fixed("controlword <- " + Hex16(static_cast<uint16_t>(value))));
}

bool RunReboot(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(drive_reboot(ctx.node)), Fixed("reboot: the drive restarted"));
}

}  // namespace tarvel::tool
