// tarvel (and tarvel-demo): the command-line host of libtarvel (libtarvel_sim).
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "link.h"
#include "variant.h"

int main(int argc, char** argv) {
    using namespace tarvel::tool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseOutcome parsed = ParseCommandLine(args);
    if (!parsed.help.empty()) {
        std::cout << parsed.help;
        return 0;
    }
    if (!parsed.usage_error.empty()) {
        std::cerr << kToolName << ": " << parsed.usage_error << "\nRun '" << kToolName << " --help' for usage.\n";
        return 2;
    }
    Plan& plan = parsed.plan;

    std::unique_ptr<Link> link;
    for (const Invocation& inv : plan.commands) {
        if (inv.command->needs_link && !link) {
            std::string error, envelope;
            link = Link::Open(plan.link, plan.context.node, error, envelope);
            if (!link) {
                if (plan.context.json && !envelope.empty()) std::cout << envelope << '\n';
                std::cerr << kToolName << ": " << error << '\n';
                return 1;
            }
        }
        if (!inv.command->run(plan.context, inv.args)) return 1;
    }
    return 0;
}
