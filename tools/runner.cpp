#include "runner.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/help.h"
#include "commands/axis.h"
#include "commands/report.h"
#include "interrupt.h"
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

// The commands before the first that needs a link (plot) run without one;
// the link opens before the rest. False when a command or the link failed.
bool RunOnLink(Plan& plan, std::unique_ptr<Link>& link) {
    Context& ctx = plan.context;
    const auto first = std::find_if(plan.commands.begin(), plan.commands.end(),
                                    [](const Invocation& inv) { return inv.command->needs_link; });
    if (!RunInvocations(ctx, {plan.commands.begin(), first})) return false;
    if (first == plan.commands.end() || Interrupted()) return true;
    std::string error, envelope;
    link = Link::Open(plan.link, ctx.node, error, envelope);
    if (!link) {
        if (ctx.json && !envelope.empty()) std::cout << envelope << '\n';
        PrintError(error);
        return false;
    }
    return RunInvocations(ctx, {first, plan.commands.end()});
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
    EnableProgress(StderrIsTerminal() && !plan.quiet);
    plan.traffic.text_progress = ProgressEnabled();
    std::string error;
    if (!StartTrafficMonitor(plan.traffic, error)) {
        std::cerr << kToolName << ": " << error << '\n';
        return 1;
    }
    std::unique_ptr<Link> link;
    int status = RunOnLink(plan, link) ? 0 : 1;
    if (Interrupted()) {
        // A stop request that came between the calls of a command that does
        // not watch for it still leaves the axis at rest.
        Context& ctx = plan.context;
        if (link && ctx.axis_commanded && !ctx.axis_stopped) StopAxis(ctx, "interrupted");
        status = kInterruptedExit;
    }
    ClearProgress();
    link.reset();
    StopTrafficMonitor();
    InterruptHandled();
    return status;
}

bool RunInvocations(Context& ctx, const std::vector<Invocation>& commands) {
    for (const Invocation& inv : commands) {
        if (Interrupted()) return false;
        if (!inv.command->run(ctx, inv.args)) return false;
    }
    return !Interrupted();
}

}  // namespace tarvel::tool
