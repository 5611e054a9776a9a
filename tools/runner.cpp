#include "runner.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/help.h"
#include "commands/axis.h"
#include "commands/report.h"
#include "interrupt.h"
#include "library_log.h"
#include "links/link.h"
#include "progress.h"
#include "terminal.h"
#include "trace.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

// What the line asks instead of a run: the version, help or a usage error;
// the exit status then, or -1 to run.
int Answered(const ParseOutcome& parsed) {
    if (!parsed.failure.empty()) {
        std::cerr << kToolName << ": " << parsed.failure << '\n';
        return 1;
    }
    if (parsed.version) {
        std::cout << VersionText();
        return 0;
    }
    if (!parsed.help.empty()) {
        std::cout << parsed.help;
        return 0;
    }
    if (!parsed.usage_error.empty()) {
        std::cerr << kToolName << ": " << parsed.usage_error << "\nRun '" << kToolName << " --help' for usage.\n";
        return 2;
    }
    return -1;
}

// What only the drive can tell about the commands' values, before any of
// them runs; record's commands included.
bool Preflight(Context& ctx, const std::vector<Invocation>& commands) {
    for (const Invocation& inv : commands) {
        if (Interrupted()) return false;
        ctx.node = inv.node;
        if (inv.command->preflight && !inv.command->preflight(ctx, inv.args)) return false;
        if (!inv.command->nested) continue;
        std::vector<Invocation> nested;
        std::string error;
        if (!ParseCommandList(inv.command->nested(inv.args), nested, error)) continue;
        ResolveNodes(nested, inv.node);
        if (!Preflight(ctx, nested)) return false;
    }
    return true;
}

// The commands before the first that needs a link (plot) run without one;
// the link opens before the rest. False when a command or the link failed.
bool RunOnLink(Plan& plan, std::unique_ptr<Link>& link) {
    Context& ctx = plan.context;
    const auto first = std::find_if(plan.commands.begin(), plan.commands.end(),
                                    [](const Invocation& inv) { return inv.command->needs_link; });
    if (!RunInvocations(ctx, {plan.commands.begin(), first})) return false;
    if (first == plan.commands.end() || Interrupted()) return true;
    std::string error, envelope;
    link = Link::Open(plan.link, error, envelope);
    if (!link) {
        if (ctx.json && !envelope.empty()) std::cout << envelope << '\n';
        PrintLine(std::string(kToolName) + ": " + error);
        return false;
    }
    ctx.link = link->Description();
    const std::vector<Invocation> rest(first, plan.commands.end());
    return Preflight(ctx, rest) && RunInvocations(ctx, rest);
}

// A stop request that came between the calls of a command that does not
// watch for it still leaves every axis the run may have set moving at rest.
void StopEveryAxis(Context& ctx) {
    if (!ctx.moving.empty()) StopAxes(ctx, {ctx.moving.begin(), ctx.moving.end()}, StopReason());
}

}  // namespace

int RunTool(const std::vector<std::string>& args) {
    SecondsSinceStart();  // the trace's clock starts here
    // Each line out at once, so that results keep their place among the
    // trace and error lines of standard error when both go to one log.
    std::cout.setf(std::ios::unitbuf);
    ParseOutcome parsed = ParseCommandLine(args);
    if (const int status = Answered(parsed); status >= 0) return status;
    Plan& plan = parsed.plan;

    InstallInterruptHandler();
    LibraryLog library_log(plan.log_level);
    const bool progress = StderrIsTerminal() && !plan.quiet;
    EnableProgress(progress, progress && EnableTerminalEscapes());
    plan.traffic.text_progress = ProgressEnabled();
    plan.traffic.can_channel = CanChannel(plan.link);
    bool talks_to_bus = false;
    for (const Invocation& inv : plan.commands) talks_to_bus = talks_to_bus || inv.command->needs_bus;
    plan.traffic.view_bus = !plan.traffic.can_channel.empty() &&
                            (plan.traffic.trace || !plan.traffic.bus_log.empty() || talks_to_bus);
    std::string error;
    if (!StartTrafficMonitor(plan.traffic, error)) {
        std::cerr << kToolName << ": " << error << '\n';
        return 1;
    }
    std::unique_ptr<Link> link;
    int status = RunOnLink(plan, link) ? 0 : 1;
    if (Interrupted()) {
        if (link) StopEveryAxis(plan.context);
        status = kInterruptedExit;
    }
    ClearProgress();
    RestoreTerminal();
    link.reset();  // closes the session and ends the simulators the tool started
    if (!StopTrafficMonitor() && status == 0) status = 1;
    // A result that did not reach standard output is a failure too, unless
    // its reader went away (a stop).
    if (!std::cout.flush() && status == 0) {
        PrintLine(std::string(kToolName) + ": writing standard output failed");
        status = 1;
    }
    InterruptHandled();
    return status;
}

bool RunInvocations(Context& ctx, const std::vector<Invocation>& commands) {
    for (const Invocation& inv : commands) {
        if (Interrupted()) return false;
        ctx.node = inv.node;
        if (!inv.command->run(ctx, inv.args)) return false;
    }
    return !Interrupted();
}

}  // namespace tarvel::tool
