// scan [FROM-TO]: which node numbers answer on the link.
#include <cstdio>
#include <iostream>

#include "commands/ports.h"
#include "commands/report.h"
#include "interrupt.h"
#include "meanings.h"
#include "progress.h"
#include "tarvel/tarvel.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

constexpr int kDeviceTypeObject = 0x100000;
constexpr int kDeviceNameObject = 0x100800;

// No answer at all: the node is not there. Anything else, an abort
// included, is an answer.
bool Silent(const Envelope& env) {
    const std::string e = env.error.value_or("");
    return e == "no acknowledge from device" || e == "operation timeout" || e == "invalid data length";
}

// "node 1: device type 0x00020192, \"Tarvel simulated servo drive\"".
std::string NodeLine(int64_t node, const Envelope& type, const Envelope& name) {
    std::string line = "node " + std::to_string(node) + ": ";
    if (type.ok) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(std::get<int64_t>(type.data)));
        line += std::string("device type ") + hex;
    } else {
        line += "device type not readable (" + DescribeError(type.error.value_or("")) + ")";
    }
    if (name.ok) {
        line += ", \"" + std::get<std::string>(name.data) + "\"";
    } else {
        line += ", no name (" + DescribeError(name.error.value_or("")) + ")";
    }
    return line;
}

// Asks one node for its device type and name and prints what it says; true
// when it answered.
bool AskNode(const Context& ctx, int64_t node) {
    char u32[] = "U32";
    Envelope type = TakeResult(read_int(static_cast<int>(node), kDeviceTypeObject, u32));
    if (ctx.json) PrintEnvelope(type);
    if (!type.ok && Silent(type)) return false;
    Envelope name = TakeResult(read_string(static_cast<int>(node), kDeviceNameObject));
    if (ctx.json) {
        PrintEnvelope(name);
        return true;
    }
    const std::string line = NodeLine(node, type, name);
    ClearProgress();
    std::cout << line << std::endl;
    return true;
}

}  // namespace

bool RunScan(Context& ctx, const std::vector<std::string>& args) {
    int64_t from = 1, to = ctx.scan_last;
    if (!args.empty()) ParseNodeRange(args[0], from, to);
    int found = 0;
    for (int64_t node = from; node <= to; ++node) {
        if (Interrupted()) {
            ClearProgress();
            PrintLine(std::string(kToolName) + ": scan " + StopReason() + " at node " + std::to_string(node));
            return false;
        }
        ShowProgress("scan: node " + std::to_string(node) + " of " + std::to_string(from) + "-" + std::to_string(to) +
                         ", " + std::to_string(found) + " found",
                     true);
        if (AskNode(ctx, node)) ++found;
    }
    ClearProgress();
    if (!ctx.json)
        std::cout << "scan: " << found << (found == 1 ? " node" : " nodes") << " answered in " << from << "-" << to
                  << std::endl;
    return true;
}

}  // namespace tarvel::tool
