// tarvel (and tarvel-demo): the command-line host of the tarvel library.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "axis.h"
#include "cli.h"
#include "interrupt.h"
#include "link.h"
#include "progress.h"
#include "runner.h"
#include "terminal.h"
#include "trace.h"
#include "variant.h"

int main(int argc, char** argv) {
    using namespace tarvel::tool;
    SecondsSinceStart();  // the trace's clock starts here
    // Each line out at once, so that results keep their place among the
    // trace and error lines of standard error when both go to one log.
    std::cout.setf(std::ios::unitbuf);
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseOutcome parsed = ParseCommandLine(args);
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
    Plan& plan = parsed.plan;
    Context& ctx = plan.context;

    InstallInterruptHandler();
    EnableProgress(StderrIsTerminal() && !plan.quiet);
    plan.traffic.text_progress = ProgressEnabled();
    std::string error;
    if (!StartTrafficMonitor(plan.traffic, error)) {
        std::cerr << kToolName << ": " << error << '\n';
        return 1;
    }

    std::unique_ptr<Link> link;
    int status = 0;
    // The link opens before the first command that needs it; what comes
    // before it (plot) runs without one.
    size_t first = 0;
    for (; first < plan.commands.size() && !plan.commands[first].command->needs_link; ++first) {}
    const std::vector<Invocation> before(plan.commands.begin(),
                                         plan.commands.begin() + static_cast<std::ptrdiff_t>(first));
    const std::vector<Invocation> after(plan.commands.begin() + static_cast<std::ptrdiff_t>(first),
                                        plan.commands.end());
    if (!RunInvocations(ctx, before)) status = 1;
    if (status == 0 && !after.empty() && !Interrupted()) {
        std::string envelope;
        link = Link::Open(plan.link, ctx.node, error, envelope);
        if (!link) {
            if (ctx.json && !envelope.empty()) std::cout << envelope << '\n';
            PrintError(error);
            status = 1;
        } else if (!RunInvocations(ctx, after)) {
            status = 1;
        }
    }
    if (Interrupted()) {
        // A stop request that came between the calls of a command that does
        // not watch for it still leaves the axis at rest.
        if (link && ctx.axis_commanded && !ctx.axis_stopped) StopAxis(ctx, "interrupted");
        status = kInterruptedExit;
    }
    ClearProgress();
    link.reset();
    StopTrafficMonitor();
    InterruptHandled();
    return status;
}
