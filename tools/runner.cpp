/*
 * Runs commands in order and stops at the first failure or stop request.
 */
#include "runner.h"

#include "interrupt.h"

namespace tarvel::tool {

bool RunInvocations(Context& ctx, const std::vector<Invocation>& commands) {
    for (const Invocation& inv : commands) {
        if (Interrupted()) return false;
        if (!inv.command->run(ctx, inv.args)) return false;
    }
    // A stop during the last command also gives false.
    return !Interrupted();
}

}  // namespace tarvel::tool
