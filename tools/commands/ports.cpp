// ports [TYPE]: the port names of one transport, or of all three.
#include <optional>

#include "commands/ports.h"
#include "commands/report.h"
#include "library_log.h"
#include "progress.h"
#include "tarvel/tarvel.h"
#include "variant.h"
#include "vendor_library.h"

namespace tarvel::tool {

namespace {

// "serial: /dev/ttyS0 /dev/ttyS1", or "serial: none".
std::string Listing(const std::string& type, const Envelope& env) {
    std::string out = type + ":";
    if (const auto* list = std::get_if<std::vector<std::string>>(&env.data)) {
        for (const std::string& name : *list) out += " " + name;
    } else {
        out += " none";
    }
    return out;
}

bool ListPorts(const Context& ctx, const std::string& type, bool quiet_cxcan) {
    std::string t = type;
    // The library warns that no cxcan adapter is attached: worth saying to a
    // user who asked for cxcan ports, not on every listing of all of them.
    std::optional<HeldBack> quiet;
    if (quiet_cxcan && type == "cxcan") quiet.emplace("no cxcan device found");
    Envelope env = TakeResult(list_ports(t.data()));
    quiet.reset();
    const bool ok = Report(ctx, env, [&](const Envelope& e) { return Listing(type, e); });
    // On standard error, so that the listing stays as it is.
    if (const std::string note = VendorLibraryNote(type); !note.empty())
        PrintLine(std::string(kToolName) + ": " + note);
    return ok;
}

}  // namespace

bool RunPorts(Context& ctx, const std::vector<std::string>& args) {
    const bool all = args.empty();
    const std::vector<std::string> types = all ? std::vector<std::string>{"serial", "pcan", "cxcan"} : args;
    bool ok = true;
    for (const std::string& type : types) ok = ListPorts(ctx, type, all) && ok;
    return ok;
}

}  // namespace tarvel::tool
