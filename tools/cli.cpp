#include "cli.h"

#include <sstream>

#include "variant.h"

namespace tarvel::tool {

namespace {

bool IsOption(const std::string& token) { return token.size() > 2 && token.compare(0, 2, "--") == 0; }

// Splits "--name=value" into its parts; value empty when there is no '='.
void SplitOption(const std::string& token, std::string& name, std::string& value, bool& has_value) {
    const auto eq = token.find('=');
    has_value = eq != std::string::npos;
    name = has_value ? token.substr(0, eq) : token;
    value = has_value ? token.substr(eq + 1) : std::string();
}

std::string Usage(const CommandSpec& c) {
    std::string out = std::string(kToolName) + " [LINK] [OPTIONS] " + c.name;
    for (const ArgRule& a : c.args) out += a.optional ? std::string(" [") + a.name + "]" : std::string(" ") + a.name;
    return out;
}

// The --sim=VALUE choices.
bool ParseSimBus(const std::string& value, LinkOptions::SimBus& bus) {
    if (value == "serial") {
        bus = LinkOptions::SimBus::Serial;
    } else if (value == "can") {
        bus = LinkOptions::SimBus::Pcan;
    } else if (value == "cxcan") {
        bus = LinkOptions::SimBus::Cxcan;
    } else if (value == "ble") {
        bus = LinkOptions::SimBus::Ble;
    } else {
        return false;
    }
    return true;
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

}  // namespace

std::string GeneralHelp() {
    std::ostringstream out;
    out << "usage: " << kToolName << " [LINK] [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
           "\n"
           "Talks to a servo drive through libtarvel. Commands run in the order given,\n"
           "on one link; the first failure stops the run.\n"
           "\n"
           "Link (one of):\n"
           "  --serial PORT [--baud N]   RS-232 port (/dev/ttyUSB0, COM3)\n"
           "  --pcan BUS --rate RATE     PEAK PCAN-USB adapter (USB0 .., 500K)\n"
           "  --cxcan PORT --rate RATE   cxcan USB CAN adapter (CAN1, CAN2; 500K)\n"
           "  --ble ADDRESS [--ble-timeout S]\n"
           "                             Bluetooth LE drive (01:23:45:67:89:AB, upper case);\n"
           "                             a drive the system has not seen yet is looked for\n"
           "                             S seconds (default 10); see ble-scan\n"
           "  --sim, --sim=serial        the built-in drive simulator on a pseudo-terminal\n"
           "  --sim=can                  the drive simulator on a virtual CAN bus, through\n"
           "                             the simulated PCAN-USB adapter (USB0, 500K)\n"
           "  --sim=cxcan                the same through the simulated cxcan adapter\n"
           "                             (CAN1, 500K)\n"
           "  --sim=ble                  the drive simulator as a Bluetooth LE peripheral on\n"
           "                             the simulated stack (tarvel-demo)\n"
           "\n"
        << VariantHelp()
        << "Options:\n"
           "  --node N       drive node number for the named commands (default 1)\n"
           "  --json         print every envelope exactly as the library returns it\n"
           "  --timeout S    longest wait of move, in seconds (default 30)\n"
           "  --seconds S    how long ble-scan listens (default 5)\n"
           "  --help         this text; COMMAND --help describes one command\n"
           "\n"
           "Commands:\n";
    for (const CommandSpec& c : Commands()) {
        std::string head = c.name;
        for (const ArgRule& a : c.args) head += a.optional ? std::string(" [") + a.name + "]" : std::string(" ") + a.name;
        out << "  " << head;
        for (size_t i = head.size(); i < 30; ++i) out << ' ';
        out << ' ' << c.summary << '\n';
    }
    out << "\n"
           "INDEX is 0x606100 (index * 256 + sub-index) or 0x6061:00.\n"
           "Exit status: 0 success, 1 a call failed (its error on standard error),\n"
           "2 usage error.\n"
           "\n"
           "Example: "
        << kToolName << " --sim name status mode 1 enable move 90 position\n";
    return out.str();
}

std::string CommandHelp(const CommandSpec& c) {
    std::string summary = c.summary;
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    return "usage: " + Usage(c) + "\n\n" + summary + ".\n" + c.help + "\n";
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    Plan& plan = outcome.plan;
    auto fail = [&](std::string message) {
        outcome.usage_error = std::move(message);
        return outcome;
    };
    auto set_link = [&](LinkOptions::Kind kind) {
        if (plan.link.kind != LinkOptions::Kind::None) return false;
        plan.link.kind = kind;
        return true;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& token = args[i];
        if (IsOption(token)) {
            std::string name, value;
            bool has_value = false;
            SplitOption(token, name, value, has_value);
            // Options with a value take it after '=' or as the next word.
            auto take_value = [&]() -> bool {
                if (has_value) return true;
                if (i + 1 >= args.size()) return false;
                value = args[++i];
                return true;
            };
            if (name == "--help") {
                if (!plan.commands.empty()) {
                    outcome.help = CommandHelp(*plan.commands.back().command);
                } else {
                    outcome.help = GeneralHelp();
                }
                return outcome;
            }
            if (name == "--json" && !has_value) {
                plan.context.json = true;
            } else if (name == "--sim") {
                LinkOptions::SimBus bus = LinkOptions::SimBus::Serial;
                if (has_value && !ParseSimBus(value, bus))
                    return fail("--sim=" + value +
                                " is not known: give --sim, --sim=serial, --sim=can, --sim=cxcan or --sim=ble");
                if (bus == LinkOptions::SimBus::Ble && !kDemoBuild)
                    return fail("--sim=ble needs the simulated Bluetooth LE stack of the demo build: run tarvel-demo instead");
                if (bus != LinkOptions::SimBus::Serial && !kDemoBuild)
                    return fail("--sim=" + value +
                                " needs the simulated CAN adapters of the demo build: run tarvel-demo instead");
                if (!set_link(LinkOptions::Kind::Sim)) return fail("give only one link option");
                plan.link.sim = bus;
            } else if (name == "--serial" || name == "--pcan" || name == "--cxcan") {
                if (!take_value()) return fail(name + " needs a port name");
                const auto kind = name == "--serial" ? LinkOptions::Kind::Serial
                                  : name == "--pcan" ? LinkOptions::Kind::Pcan
                                                     : LinkOptions::Kind::Cxcan;
                if (!set_link(kind)) return fail("give only one link option");
                plan.link.port = value;
            } else if (name == "--ble") {
                if (!take_value()) return fail("--ble needs a device address such as 01:23:45:67:89:AB");
                if (!set_link(LinkOptions::Kind::Ble)) return fail("give only one link option");
                plan.link.port = value;
            } else if (name == "--ble-timeout" || name == "--seconds") {
                if (!take_value()) return fail(name + " needs a number of seconds");
                if (std::string e = CheckArg({name.c_str(), ArgKind::Integer}, value); !e.empty() || ParseInteger(value) <= 0)
                    return fail(name + " must be a positive number of seconds: " + value);
                (name == "--seconds" ? plan.context.scan_seconds : plan.link.ble_timeout_s) = ParseInteger(value);
            } else if (name == "--baud") {
                if (!take_value()) return fail("--baud needs a bit rate");
                if (!CheckArg({"--baud", ArgKind::Integer}, value).empty() || value[0] == '-')
                    return fail("--baud must be a positive number: " + value);
                plan.link.baud = ParseInteger(value);
            } else if (name == "--rate") {
                if (!take_value()) return fail("--rate needs a bit rate such as 500K");
                plan.link.rate = value;
            } else if (name == "--node") {
                if (!take_value()) return fail("--node needs a number");
                if (std::string e = CheckArg({"--node", ArgKind::Node}, value); !e.empty()) return fail(e);
                plan.context.node = ParseInteger(value);
            } else if (name == "--timeout") {
                if (!take_value()) return fail("--timeout needs a number of seconds");
                if (std::string e = CheckArg({"--timeout", ArgKind::Integer}, value); !e.empty() || ParseInteger(value) <= 0)
                    return fail("--timeout must be a positive number of seconds: " + value);
                plan.context.move_timeout_s = ParseInteger(value);
            } else {
                return fail("unknown option " + token);
            }
            continue;
        }

        const CommandSpec* command = FindCommand(token);
        if (command == nullptr) {
            if (token == "help") {
                if (i + 1 < args.size()) {
                    if (const CommandSpec* c = FindCommand(args[i + 1])) {
                        outcome.help = CommandHelp(*c);
                        return outcome;
                    }
                    return fail("unknown command " + args[i + 1]);
                }
                outcome.help = GeneralHelp();
                return outcome;
            }
            return fail("unknown command " + token);
        }
        Invocation inv{command, {}};
        for (const ArgRule& arg : command->args) {
            const bool present = i + 1 < args.size();
            if (arg.optional) {
                // An optional argument is the next word unless that is a command or an option.
                if (!present || IsOption(args[i + 1]) || FindCommand(args[i + 1])) break;
                if (std::string e = CheckArg(arg, args[i + 1]); !e.empty()) return fail(std::string(command->name) + ": " + e);
                inv.args.push_back(args[++i]);
                continue;
            }
            if (!present || (args[i + 1] == "--help")) {
                if (present) {
                    outcome.help = CommandHelp(*command);
                    return outcome;
                }
                return fail(std::string(command->name) + " needs " + arg.name + "\nusage: " + Usage(*command));
            }
            if (std::string e = CheckArg(arg, args[i + 1]); !e.empty()) return fail(std::string(command->name) + ": " + e);
            inv.args.push_back(args[++i]);
        }
        plan.commands.push_back(std::move(inv));
    }

    if (plan.commands.empty()) return fail("no command given");
    const LinkOptions::Kind kind = plan.link.kind;
    if ((kind == LinkOptions::Kind::Pcan || kind == LinkOptions::Kind::Cxcan) && plan.link.rate.empty())
        return fail("a CAN link needs --rate, for example --rate 500K");
    if (kind != LinkOptions::Kind::Serial && plan.link.baud != 0) return fail("--baud belongs to --serial");
    if (kind != LinkOptions::Kind::Pcan && kind != LinkOptions::Kind::Cxcan && !plan.link.rate.empty())
        return fail("--rate belongs to --pcan or --cxcan");
    if (kind != LinkOptions::Kind::Ble && plan.link.ble_timeout_s != 0) return fail("--ble-timeout belongs to --ble");
    bool needs_link = false;
    for (const Invocation& inv : plan.commands) needs_link = needs_link || inv.command->needs_link;
    if (needs_link && kind == LinkOptions::Kind::None)
        return fail("this command needs a link: give --serial PORT, --pcan BUS, --cxcan PORT, --ble ADDRESS or --sim");
    return outcome;
}

}  // namespace tarvel::tool
