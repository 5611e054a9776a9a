// scan [FROM-TO]: which node numbers answer on the link.
//
// The device types are read through the link client's ReadIntOfEach, which
// no export offers: on CAN it sends the request to every node of the range
// at once and collects the answers within one answer wait (0.3 s for the
// whole range), elsewhere it asks node after node with a short answer wait.
// The names of the nodes that answered are read with read_string.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "api/envelope.h"
#include "api/session.h"
#include "commands/ports.h"
#include "commands/report.h"
#include "interrupt.h"
#include "link/types/datatype.h"
#include "meanings.h"
#include "progress.h"
#include "tarvel/tarvel.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

constexpr int kDeviceTypeObject = 0x100000;
constexpr int kDeviceNameObject = 0x100800;
// How long a node asked on its own (RS-232, Bluetooth LE where the link
// honours it) has for its answer to begin: a drive answers within a few
// milliseconds, and a silent node costs this instead of the 300 ms of an
// export's read.
constexpr std::chrono::milliseconds kOneNodeWait{50};

// No answer at all: the node is not there. Anything else, an abort
// included, is an answer.
bool Silent(const Envelope& env) {
    const std::string e = env.error.value_or("");
    return e == "no acknowledge from device" || e == "operation timeout" || e == "invalid data length";
}

// The device type's result as the envelope read_int would have returned.
Envelope TypeEnvelope(const Result<int64_t>& type) {
    if (type.ok()) return ParseEnvelope(api::jsonOKString(*type, std::nullopt));
    return ParseEnvelope(api::jsonResponseString(false, std::monostate{}, std::nullopt, type.error().Message()));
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

// Prints what one node said to the device type, and, when it answered,
// reads and prints its name; true when it answered.
bool ReportNode(const Context& ctx, int64_t node, const Envelope& type) {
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

std::vector<Result<int64_t>> DeviceTypes(api::Client& session, const std::vector<int64_t>& nodes) {
    return session.ReadIntOfEach(nodes, kDeviceTypeObject, link::types::DataType(link::types::DataType::kUnsigned32),
                                 kOneNodeWait);
}

bool Interruption(int64_t node) {
    if (!Interrupted()) return false;
    ClearProgress();
    PrintLine(std::string(kToolName) + ": scan " + StopReason() + " at node " + std::to_string(node));
    return true;
}

}  // namespace

bool RunScan(Context& ctx, const std::vector<std::string>& args) {
    int64_t from = 1, to = ctx.scan_last;
    if (!args.empty()) ParseNodeRange(args[0], from, to);
    std::shared_ptr<api::Client> session = api::getSession();
    if (!session) {
        PrintError(ctx, "scan: no link is open");
        return false;
    }
    const std::string range = std::to_string(from) + "-" + std::to_string(to);
    int found = 0;
    if (session->AsksManyAtOnce()) {
        std::vector<int64_t> nodes;
        for (int64_t node = from; node <= to; ++node) nodes.push_back(node);
        ShowProgress("scan: asking nodes " + range + " at once", true);
        const std::vector<Result<int64_t>> types = DeviceTypes(*session, nodes);
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (Interruption(nodes[i])) return false;
            if (ReportNode(ctx, nodes[i], TypeEnvelope(types[i]))) ++found;
        }
    } else {
        for (int64_t node = from; node <= to; ++node) {
            if (Interruption(node)) return false;
            ShowProgress("scan: node " + std::to_string(node) + " of " + range + ", " + std::to_string(found) +
                             " found",
                         true);
            if (ReportNode(ctx, node, TypeEnvelope(DeviceTypes(*session, {node}).front()))) ++found;
        }
    }
    ClearProgress();
    if (!ctx.json)
        std::cout << "scan: " << found << (found == 1 ? " node" : " nodes") << " answered in " << range << std::endl;
    return true;
}

}  // namespace tarvel::tool
