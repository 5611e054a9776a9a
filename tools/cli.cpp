/*
 * Turns the words of the command line into a plan of one link, the options and a list of commands,
 * or into a help text, a version request or a usage error. One pass goes from left to right, and
 * the first help request, version request or error ends it. Options may stand between commands and
 * still hold for the whole run. Rules that tie options to a link kind are therefore checked only
 * after the pass. The same command parser also serves plain word lists that carry no options.
 */
#include "cli.h"

#include <sstream>

#include "link_kinds.h"
#include "tarvel/tarvel.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

// A lone "--" and a negative number such as -5 are not options, so both can reach a command as
// arguments.
bool IsOption(const std::string& token) { return token.size() > 2 && token.compare(0, 2, "--") == 0; }

// Splits "--name=value" into its parts; value empty when there is no '='.
void SplitOption(const std::string& token, std::string& name, std::string& value, bool& has_value) {
    // Only the first '=' splits: "--trace=a=b" gives the value "a=b". "--trace=" sets has_value
    // with an empty value, which keeps it apart from a plain "--trace".
    const auto eq = token.find('=');
    has_value = eq != std::string::npos;
    name = has_value ? token.substr(0, eq) : token;
    value = has_value ? token.substr(eq + 1) : std::string();
}

// Optional arguments are put in brackets. The result serves both the usage line and the left
// column of the general help.
std::string UsageHead(const CommandSpec& c) {
    std::string out = c.name;
    for (const ArgRule& a : c.args) out += a.optional ? std::string(" [") + a.name + "]" : std::string(" ") + a.name;
    return out;
}

std::string Usage(const CommandSpec& c) { return std::string(kToolName) + " [LINK] [OPTIONS] " + UsageHead(c); }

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

// Parses the command at args[i] and its arguments; i is left on its last word.
// False with `error`, or with `help` set for COMMAND --help.
bool ParseOne(const std::vector<std::string>& args, size_t& i, Invocation& inv, std::string& error, std::string& help) {
    const std::string& token = args[i];
    const CommandSpec* command = FindCommand(token);
    if (command == nullptr) {
        error = "unknown command " + token;
        return false;
    }
    inv = Invocation{command, {}};
    if (command->rest_of_line) {
        // Only the word right after the command is looked at for help; a later --help belongs to
        // the command's own words.
        if (i + 1 < args.size() && args[i + 1] == "--help") {
            help = CommandHelp(*command);
            return false;
        }
        // Takes every remaining word, options included, so options meant for the tool must come
        // before such a command. Setting i to the last index makes the caller's loop end.
        inv.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
        i = args.size() - 1;
    } else {
        for (const ArgRule& arg : command->args) {
            const bool present = i + 1 < args.size();
            // Leaving out one optional argument ends the argument list. A --help here is left in
            // place, and ParseCommandLine then answers it with the help of this command.
            if (arg.optional) {
                // An optional argument is the next word unless that is a command or an option.
                if (!present || IsOption(args[i + 1]) || FindCommand(args[i + 1])) break;
                if (std::string e = CheckArg(arg, args[i + 1]); !e.empty()) {
                    error = std::string(command->name) + ": " + e;
                    return false;
                }
                inv.args.push_back(args[++i]);
                continue;
            }
            // A required argument takes the next word even if it is also a command name or looks
            // like an option, except for --help. CheckArg alone decides whether it fits.
            if (!present || args[i + 1] == "--help") {
                if (present) {
                    help = CommandHelp(*command);
                    return false;
                }
                error = std::string(command->name) + " needs " + arg.name + "\nusage: " + Usage(*command);
                return false;
            }
            if (std::string e = CheckArg(arg, args[i + 1]); !e.empty()) {
                error = std::string(command->name) + ": " + e;
                return false;
            }
            inv.args.push_back(args[++i]);
        }
    }
    // Runs after the single arguments have passed, so the check sees the complete list, which may
    // lack optional ones.
    if (command->check) {
        if (std::string e = command->check(inv.args); !e.empty()) {
            // A message that already starts with the command's name is used as it is, so the name
            // is not printed twice.
            error = e.rfind(command->name, 0) == 0 ? e : std::string(command->name) + ": " + e;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string VersionText() { return std::string(kToolName) + " " + TARVEL_VERSION_STRING + "\n"; }

std::string GeneralHelp() {
    std::ostringstream out;
    out << "usage: " << kToolName
        << " [LINK] [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
           "\n"
           "Talks to a servo drive through libtarvel. Commands run in the order given,\n"
           "on one link; the first failure stops the run.\n"
           "\n"
           "Link (one of):\n";
    for (const LinkKind* k : LinkKinds()) out << k->help;
    out << "\n"
        << VariantHelp()
        << "Options:\n"
           "  --node N       drive node number for the named commands (default 1); with\n"
           "                 --sim also the simulated drive's\n"
           "  --json         print every envelope exactly as the library returns it\n"
           "  --timeout S    longest wait of move, in seconds (default 30)\n"
           "  --seconds S    how long ble-scan listens (default 5)\n"
           "  --trace [FILE] print every frame on the link on standard error, or into FILE\n"
           "                 (the next word is FILE unless it is a command or an option)\n"
           "  --quiet        no progress lines (they show only when standard error is a\n"
           "                 terminal)\n"
           "  --version      the version of the tool and its library\n"
           "  --help         this text; COMMAND --help describes one command\n"
           "\n"
           "Commands:\n";
    for (const CommandSpec& c : Commands()) {
        const std::string head = UsageHead(c);
        out << "  " << head;
        // Both branches start the summary after 33 columns. A head of 12 characters gets 2 before
        // it, 18 spaces of padding and one more space; a head of 30 or more moves the summary to
        // its own line. The test also keeps the unsigned 30 - head.size() from wrapping around.
        if (head.size() >= 30) out << "\n" << std::string(32, ' ');
        else out << std::string(30 - head.size(), ' ');
        out << ' ' << c.summary << '\n';
    }
    out << "\n"
           "INDEX is 0x606100 (index * 256 + sub-index) or 0x6061:00. An abort of the\n"
           "drive is printed with its meaning (0x06020000: object does not exist ...).\n"
           "Ctrl-C while the axis may move halts it (quick stop if that fails) first.\n"
           "Exit status: 0 success, 1 a call failed (its error on standard error),\n"
           "2 usage error, 130 stopped by Ctrl-C or SIGTERM.\n"
           "\n"
           "Example: "
        << kToolName << " --sim name status mode 1 enable move 90 position\n";
    return out.str();
}

std::string CommandHelp(const CommandSpec& c) {
    // Summaries that start with a small letter in the command list open a sentence here. Only a to
    // z is changed, so another first character stays.
    std::string summary = c.summary;
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
        summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    return "usage: " + Usage(c) + "\n\n" + summary + ".\n" + c.help + "\n";
}

// Parses words that may hold commands and their arguments only, with no tool options. The error
// must come in empty, because an empty error after a failure is how a help request is recognized.
// After a failure, out still holds the commands parsed before it and should not be run.
bool ParseCommandList(const std::vector<std::string>& words, std::vector<Invocation>& out, std::string& error) {
    out.clear();
    std::string help;
    for (size_t i = 0; i < words.size(); ++i) {
        Invocation inv;
        if (!ParseOne(words, i, inv, error, help)) {
            if (error.empty()) error = "--help has no place here";
            return false;
        }
        // ParseOne has moved i to the last word it used, so the loop step lands on the next
        // command.
        out.push_back(std::move(inv));
    }
    if (out.empty()) error = "no command given";
    return !out.empty();
}

// The plan counts only when the outcome holds no usage error, help text or version request. On
// those early returns it may be partly filled and has not passed the checks at the end.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    Plan& plan = outcome.plan;
    // Returns a copy of the outcome, so each failing branch can record its message and leave in
    // one statement.
    auto fail = [&](std::string message) {
        outcome.usage_error = std::move(message);
        return outcome;
    };
    // Tells an explicit "--node 1" from the default of 1, which matters when --nodes is given.
    bool node_given = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& token = args[i];
        if (IsOption(token)) {
            std::string name, value;
            bool has_value = false;
            SplitOption(token, name, value, has_value);
            // Options with a value take it after '=' or as the next word.
            auto take_value = [&]() -> bool {
                // An empty value after '=' counts as given, so rejecting it is left to the check
                // of the option. Without '=' the next word is taken whatever it looks like, and i
                // moves past it.
                if (has_value) return true;
                if (i + 1 >= args.size()) return false;
                value = args[++i];
                return true;
            };
            if (name == "--help") {
                // After a command this describes the last one parsed; before any command it gives
                // the general text.
                outcome.help = plan.commands.empty() ? GeneralHelp() : CommandHelp(*plan.commands.back().command);
                return outcome;
            }
            // With a value, as in "--version=1", this branch is skipped. The options --json and
            // --quiet refuse a value in the same way.
            if (name == "--version" && !has_value) {
                outcome.version = true;
                return outcome;
            }
            if (const LinkKind* kind = FindLinkKind(name)) {
                // A second link option fails even if it repeats the first, since the plan holds
                // one link.
                if (plan.link.kind) return fail("give only one link option");
                plan.link.kind = kind;
                // A kind without a value name does not take the next word, which is then read as a
                // command. Its value can still come after '=', so "--sim=can" stores "can" and a
                // plain "--sim" stores an empty text.
                if (kind->value_name[0] != '\0') {
                    const std::string what = kind->needs_rate ? "bus or port name"
                                             : std::string(kind->value_name) == "ADDRESS"
                                                 ? "device address such as 01:23:45:67:89:AB"
                                                 : "port name";
                    if (!take_value()) return fail(name + " needs a " + what);
                }
                plan.link.value = value;
            } else if (name == "--json" && !has_value) {
                plan.context.json = true;
            } else if (name == "--quiet" && !has_value) {
                plan.quiet = true;
            } else if (name == "--trace") {
                plan.traffic.trace = true;
                // The next word is the file unless it is a command or an option.
                if (!has_value && i + 1 < args.size() && !IsOption(args[i + 1]) && !FindCommand(args[i + 1]) &&
                    args[i + 1] != "help")
                    value = args[++i];
                // An empty file name in the plan means that no file was named, so "--trace=" would
                // otherwise pass for a plain --trace. The test for "help" above is separate
                // because that word works even when it is not in the command table.
                if (has_value && value.empty()) return fail("--trace= needs a file name");
                plan.traffic.file = value;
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
                node_given = true;
            } else if (name == "--nodes") {
                if (!take_value()) return fail("--nodes needs node numbers such as 1,2,5");
                // A later --nodes replaces the earlier list instead of adding to it.
                plan.link.sim_nodes.clear();
                std::istringstream in(value);
                // "1,2,5" gives three parts. A comma at the very end adds no part, while "1,,5"
                // hands an empty one to CheckArg. An empty value gives no parts at all and is
                // caught by the test after the loop.
                for (std::string part; std::getline(in, part, ',');) {
                    if (!CheckArg({"--nodes", ArgKind::Node}, part).empty())
                        return fail("--nodes needs node numbers 0 .. 255 such as 1,2,5: " + value);
                    plan.link.sim_nodes.push_back(ParseInteger(part));
                }
                if (plan.link.sim_nodes.empty()) return fail("--nodes needs node numbers 0 .. 255 such as 1,2,5");
            } else if (name == "--fault") {
                if (!take_value()) return fail("--fault needs an error code such as 0x2310");
                // Used only for the range check; the plan keeps the code as it was typed.
                int64_t code = 0;
                if (!ParseNumber(value, 0, 0xFFFF, code))
                    return fail("--fault needs an error code 0 .. 0xFFFF: " + value);
                plan.link.sim_fault = value;
            } else if (name == "--ble-timeout" || name == "--seconds") {
                if (!take_value()) return fail(name + " needs a number of seconds");
                // The order matters: ParseInteger runs only on text that CheckArg has accepted.
                // Zero is refused as well, which leaves 0 in ble_timeout_s free to mean that the
                // option was not given.
                if (std::string e = CheckArg({name.c_str(), ArgKind::Integer}, value);
                    !e.empty() || ParseInteger(value) <= 0)
                    return fail(name + " must be a positive number of seconds: " + value);
                (name == "--seconds" ? plan.context.ble_scan_seconds : plan.link.ble_timeout_s) = ParseInteger(value);
            } else if (name == "--timeout") {
                if (!take_value()) return fail("--timeout needs a number of seconds");
                if (std::string e = CheckArg({"--timeout", ArgKind::Integer}, value);
                    !e.empty() || ParseInteger(value) <= 0)
                    return fail("--timeout must be a positive number of seconds: " + value);
                plan.context.move_timeout_s = ParseInteger(value);
            } else {
                return fail("unknown option " + token);
            }
            continue;
        }

        // A command named help in the table would take precedence over this. Otherwise "help move"
        // describes move and a lone "help" prints the general text, and words after that are not
        // examined.
        if (token == "help" && !FindCommand(token)) {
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
        Invocation inv;
        std::string error, help;
        if (!ParseOne(args, i, inv, error, help)) {
            // ParseOne returns false for a help request too, so the help text is tested before the
            // error is reported.
            if (!help.empty()) {
                outcome.help = help;
                return outcome;
            }
            return fail(error);
        }
        plan.commands.push_back(std::move(inv));
    }

    // Everything from here on needs the complete command line: "--rate 500K" may come before the
    // --pcan it belongs to.
    if (plan.commands.empty()) return fail("no command given");
    const LinkKind* kind = plan.link.kind;
    if (kind && kind->needs_rate && plan.link.rate.empty())
        return fail("a CAN link needs --rate, for example --rate 500K");
    // Options that do not fit the link are refused instead of ignored. A missing link counts as
    // not fitting, so they fail without any link option too.
    if ((!kind || !kind->takes_baud) && plan.link.baud != 0) return fail("--baud belongs to --serial");
    if ((!kind || !kind->needs_rate) && !plan.link.rate.empty()) return fail("--rate belongs to --pcan or --cxcan");
    if ((!kind || !kind->simulated) && (!plan.link.sim_nodes.empty() || !plan.link.sim_fault.empty()))
        return fail("--nodes and --fault belong to --sim");
    if (kind != &kBleLink && plan.link.ble_timeout_s != 0) return fail("--ble-timeout belongs to --ble");
    // Runs after the general rules, so the kind's own check sees a link whose options belong to
    // it.
    if (kind && kind->check) {
        if (std::string e = kind->check(plan.link); !e.empty()) return fail(e);
    }
    // The scan limit comes from the link kind, so it can be set only once the link is known.
    if (kind) plan.context.scan_last = kind->scan_last;
    // With --nodes and no --node the named commands talk to the first simulated drive.
    if (!node_given && !plan.link.sim_nodes.empty()) plan.context.node = plan.link.sim_nodes.front();
    bool needs_link = false;
    // One command that needs a link is enough to require it for the run. A link given without such
    // a command is accepted.
    for (const Invocation& inv : plan.commands) needs_link = needs_link || inv.command->needs_link;
    if (needs_link && !kind)
        return fail("this command needs a link: give --serial PORT, --pcan BUS, --cxcan PORT, --ble ADDRESS or --sim");
    return outcome;
}

}  // namespace tarvel::tool
