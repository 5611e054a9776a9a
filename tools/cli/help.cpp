#include "cli/help.h"

#include <sstream>

#include "cli/options.h"
#include "links/link.h"
#include "tarvel/tarvel.h"
#include "variant.h"
#include "vendor_library.h"

namespace tarvel::tool {

namespace {

constexpr size_t kSummaryColumn = 30;

std::string UsageHead(const CommandSpec& c) {
    std::string out = c.name;
    for (const ArgRule& a : c.args) out += a.optional ? std::string(" [") + a.name + "]" : std::string(" ") + a.name;
    return out;
}

// What the two builds of the tool say about themselves and their CAN links.
const char* VariantHelp() {
    if (kDemoBuild) {
        return "This is tarvel-demo: the tool on the test and demo variant of the library\n"
               "(libtarvel_sim). Its CAN links go to simulated PCAN-USB and cxcan adapters on\n"
               "the virtual CAN bus: --sim=can and --sim=cxcan start a hub and a simulated\n"
               "drive and name the hub to them; --pcan and --cxcan use the hub named by the\n"
               "environment variable TARVEL_SIM_CAN_HUB=127.0.0.1:PORT\n"
               "(tarvel-drive-sim --can-hub PORT runs one). For real adapters use tarvel.\n"
               "\n";
    }
    return "--sim=can and --sim=cxcan need the simulated CAN adapters of the test and demo\n"
           "variant of the library: they are offered by tarvel-demo, built beside tarvel.\n"
           "\n";
}

void ListLinks(std::ostringstream& out) {
    out << "Link (one of):\n";
    for (const LinkKind* k : LinkKinds()) out << k->help;
    out << "\n" << VariantHelp();
}

void ListOptions(std::ostringstream& out) {
    out << "Options:\n";
    for (const OptionSpec& o : Options()) out << o.help;
    out << "\n";
}

void ListCommands(std::ostringstream& out) {
    out << "Commands:\n";
    for (const CommandSpec& c : Commands()) {
        const std::string head = UsageHead(c);
        out << "  " << head;
        if (head.size() >= kSummaryColumn) out << "\n" << std::string(kSummaryColumn + 2, ' ');
        else out << std::string(kSummaryColumn - head.size(), ' ');
        out << ' ' << c.summary << '\n';
    }
    out << "\n";
}

}  // namespace

std::string VersionText() {
    // The library is linked into the tool (its code, not libtarvel.so): the
    // same build, so the same version, named with the variant it is.
    std::string out = std::string(kToolName) + " " + TARVEL_VERSION_STRING + "\n";
    out += kDemoBuild ? std::string("library: libtarvel_sim ") + TARVEL_VERSION_STRING +
                            ", the test and demo variant (simulated CAN adapters and Bluetooth LE stack), linked in\n"
                      : std::string("library: libtarvel ") + TARVEL_VERSION_STRING + ", the product code, linked in\n";
    for (const char* type : {"pcan", "cxcan"}) {
        out += VendorLibraryNote(type);
        if (kDemoBuild) out += " (the stand-in on the virtual CAN bus)";
        out += "\n";
    }
    return out;
}

std::string Usage(const CommandSpec& c) { return std::string(kToolName) + " [LINK] [OPTIONS] " + UsageHead(c); }

std::string GeneralHelp() {
    std::ostringstream out;
    out << "usage: " << kToolName
        << " [LINK] [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
           "\n"
           "Talks to a servo drive through libtarvel. Commands run in the order given,\n"
           "on one link; the first failure stops the run.\n"
           "\n";
    ListLinks(out);
    ListOptions(out);
    ListCommands(out);
    out << "OBJECT is an address (0x6041:00, 0x604100, 0x6041) or a name of the drive's\n"
           "description (--eds FILE, else the built-in drive's EDS): Statusword. INDEX\n"
           "is 0x606100 (index * 256 + sub-index) or 0x6061:00. An abort of the drive is\n"
           "printed with its meaning (0x06020000: object does not exist ...).\n"
           "--node N is for the commands after it: --node 1 enable --node 2 status.\n"
           "Ctrl-C, SIGTERM, SIGHUP or SIGPIPE while an axis may move halts it (quick\n"
           "stop if that fails) and ends the simulator the tool started first.\n"
           "Exit status: 0 success, 1 a call failed (its error on standard error),\n"
           "2 usage error, 130 stopped by Ctrl-C or a signal.\n"
           "\n"
           "Example: "
        << kToolName << " --sim name status mode 1 enable move 90 position\n";
    return out.str();
}

std::string CommandHelp(const CommandSpec& c) {
    std::string summary = c.summary;
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
        summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    return "usage: " + Usage(c) + "\n\n" + summary + ".\n" + c.help + "\n";
}

}  // namespace tarvel::tool
