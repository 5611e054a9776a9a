#include "cli/options.h"

#include <sstream>

#include "cli/help.h"
#include "description.h"
#include "library_log.h"
#include "links/link_kinds.h"

namespace tarvel::tool {

namespace {

std::string Help(ParseState& s, const OptionWord&) {
    const std::vector<Invocation>& commands = s.outcome.plan.commands;
    s.outcome.help = commands.empty() ? GeneralHelp() : CommandHelp(*commands.back().command);
    s.done = true;
    return {};
}

std::string Version(ParseState& s, const OptionWord&) {
    s.outcome.version = true;
    s.done = true;
    return {};
}

std::string Json(ParseState& s, const OptionWord&) {
    s.outcome.plan.context.json = true;
    return {};
}

std::string Quiet(ParseState& s, const OptionWord&) {
    s.outcome.plan.quiet = true;
    s.outcome.plan.link.quiet = true;
    return {};
}

std::string LogLevel(ParseState& s, const OptionWord& w) {
    const std::optional<log::Level> level = LogLevelNamed(w.value);
    if (!level) return "--log-level must be debug, info, warn or error: " + w.value;
    s.outcome.plan.log_level = *level;
    return {};
}

std::string Verbose(ParseState& s, const OptionWord&) {
    s.outcome.plan.log_level = log::Level::Debug;
    return {};
}

// --eds FILE: the description the commands' objects are named in, read at
// once, so it must come before them.
std::string Eds(ParseState& s, const OptionWord& w) {
    if (!s.outcome.plan.commands.empty())
        return "--eds " + w.value + " comes after a command: give it before the commands, whose objects it names";
    if (s.eds_given) return "give only one --eds";
    s.eds_given = true;
    std::string error;
    if (!UseDescription(w.value, error)) {
        s.outcome.failure = error;
        s.done = true;
    }
    s.outcome.plan.link.sim_eds = w.value;
    return {};
}

std::string Hex(ParseState& s, const OptionWord&) {
    s.outcome.plan.context.hex = true;
    return {};
}

std::string BusLog(ParseState& s, const OptionWord& w) {
    if (w.value.empty()) return "--bus-log needs a file name";
    s.outcome.plan.traffic.bus_log = w.value;
    return {};
}

std::string Trace(ParseState& s, const OptionWord& w) {
    if (w.with_equals && w.value.empty()) return "--trace= needs a file name";
    s.outcome.plan.traffic.trace = true;
    s.outcome.plan.traffic.file = w.value;
    return {};
}

std::string Baud(ParseState& s, const OptionWord& w) {
    int64_t n = 0;
    if (!ParseNumber(w.value, 0, INT32_MAX, n)) return "--baud must be a positive number up to 2147483647: " + w.value;
    s.outcome.plan.link.baud = static_cast<int>(n);
    return {};
}

std::string Rate(ParseState& s, const OptionWord& w) {
    s.outcome.plan.link.rate = w.value;
    return {};
}

// --node N: the drive of the commands after it, up to the next --node.
std::string Node(ParseState& s, const OptionWord& w) {
    if (std::string e = CheckArg({"--node", ArgKind::Node}, w.value); !e.empty()) return e;
    if (!s.node_waiting.empty())
        return "--node " + s.node_waiting + " is for no command: --node " + w.value +
               " follows it; give each --node before the commands it is for (--node 1 enable --node 2 status)";
    s.node = ParseInteger(w.value);
    s.node_waiting = w.value;
    s.node_options.push_back(s.node);
    return {};
}

std::string Nodes(ParseState& s, const OptionWord& w) {
    std::vector<int>& nodes = s.outcome.plan.link.sim_nodes;
    nodes.clear();
    std::istringstream in(w.value);
    for (std::string part; std::getline(in, part, ',');) {
        if (!CheckArg({"--nodes", ArgKind::Node}, part).empty())
            return "--nodes needs node numbers 0 .. 255 such as 1,2,5: " + w.value;
        nodes.push_back(ParseInteger(part));
    }
    if (nodes.empty()) return "--nodes needs node numbers 0 .. 255 such as 1,2,5";
    return {};
}

std::string Fault(ParseState& s, const OptionWord& w) {
    int64_t code = 0;
    if (!ParseNumber(w.value, 0, 0xFFFF, code)) return "--fault needs an error code 0 .. 0xFFFF: " + w.value;
    s.outcome.plan.link.sim_fault = w.value;
    return {};
}

// A number of seconds above 0 for option `name`.
std::string Seconds(const char* name, const std::string& value, int& out) {
    int64_t n = 0;
    if (!ParseNumber(value, 1, INT64_MAX, n)) return std::string(name) + " must be a positive number of seconds: " + value;
    if (n > INT32_MAX) return std::string(name) + " must be at most 2147483647 seconds: " + value;
    out = static_cast<int>(n);
    return {};
}

std::string BleTimeout(ParseState& s, const OptionWord& w) {
    return Seconds("--ble-timeout", w.value, s.outcome.plan.link.ble_timeout_s);
}

std::string ScanSeconds(ParseState& s, const OptionWord& w) {
    int seconds = 0;
    std::string e = Seconds("--seconds", w.value, seconds);
    s.outcome.plan.context.seconds = seconds;
    return e;
}

std::string MoveTimeout(ParseState& s, const OptionWord& w) {
    return Seconds("--timeout", w.value, s.outcome.plan.context.move_timeout_s);
}

// What the value of a link option is, for "--serial needs a port name".
std::string LinkValueText(const LinkKind& kind) {
    if (kind.needs_rate) return "bus or port name";
    if (std::string(kind.value_name) == "ADDRESS") return "device address such as 01:23:45:67:89:AB";
    return "port name";
}

// Splits "--name=value" into its parts.
void SplitOption(const std::string& token, std::string& name, OptionWord& word) {
    const auto eq = token.find('=');
    word.with_equals = eq != std::string::npos;
    name = word.with_equals ? token.substr(0, eq) : token;
    word.value = word.with_equals ? token.substr(eq + 1) : std::string();
}

// The value that follows as the next word, if any.
bool TakeNext(const std::vector<std::string>& args, size_t& i, OptionWord& word) {
    if (word.with_equals) return true;
    if (i + 1 >= args.size()) return false;
    word.value = args[++i];
    return true;
}

std::string ReadTableOption(ParseState& state, const OptionSpec& o, const std::vector<std::string>& args, size_t& i,
                            OptionWord& word) {
    switch (o.value) {
        case OptionValue::None:
            if (word.with_equals) return "unknown option " + args[i];
            break;
        case OptionValue::Required:
            if (!TakeNext(args, i, word)) return std::string(o.name) + " needs " + o.missing;
            break;
        case OptionValue::Optional:
            if (!word.with_equals && i + 1 < args.size() && !IsOption(args[i + 1]) && !FindCommand(args[i + 1]) &&
                args[i + 1] != "help")
                word.value = args[++i];
            break;
        case OptionValue::AfterEquals: break;
    }
    return o.apply(state, word);
}

// --serial PORT, --sim[=BUS], ...: the link of the run.
std::string ReadLinkOption(ParseState& state, const LinkKind& kind, const std::vector<std::string>& args, size_t& i,
                           OptionWord& word) {
    LinkChoice& link = state.outcome.plan.link;
    if (link.kind) return "give only one link option";
    link.kind = &kind;
    if (kind.value_name[0] != '\0' && !TakeNext(args, i, word))
        return std::string(kind.option) + " needs a " + LinkValueText(kind);
    link.value = word.value;
    return {};
}

}  // namespace

const std::vector<OptionSpec>& Options() {
    using V = OptionValue;
    static const std::vector<OptionSpec> options = {
        {.name = "--node",
         .value = V::Required,
         .missing = "a number",
         .help = "  --node N       drive node number of the commands after it, up to the next\n"
                 "                 --node (default 1, or the first of --nodes): --node 1 enable\n"
                 "                 --node 2 status enables node 1 and reads node 2's status;\n"
                 "                 a command's own NODE argument wins. With --sim also the\n"
                 "                 simulated drives'. A run on more than one node names the\n"
                 "                 node at the start of every line about one\n",
         .apply = Node},
        {.name = "--json",
         .help = "  --json         print every envelope exactly as the library returns it\n",
         .apply = Json},
        {.name = "--timeout",
         .value = V::Required,
         .missing = "a number of seconds",
         .help = "  --timeout S    longest wait of move, in seconds (default 30)\n",
         .apply = MoveTimeout},
        {.name = "--seconds",
         .value = V::Required,
         .missing = "a number of seconds",
         .help = "  --seconds S    how long ble-scan (default 5) and monitor (default: until\n"
                 "                 Ctrl-C) listen\n",
         .apply = ScanSeconds},
        {.name = "--eds",
         .value = V::Required,
         .missing = "an EDS or DCF file",
         .help = "  --eds FILE     the drive's description (EDS or DCF): its objects by name, typed\n"
                 "                 by it (default: the built-in simulated drive's EDS); before\n"
                 "                 the commands. With --sim the simulated drives are that drive\n",
         .apply = Eds},
        {.name = "--hex",
         .help = "  --hex          integers of the description's objects in hexadecimal\n",
         .apply = Hex},
        {.name = "--trace",
         .value = V::Optional,
         .help = "  --trace [FILE] print every frame on the link on standard error, or into FILE\n"
                 "                 (the next word is FILE unless it is a command or an option);\n"
                 "                 on a CAN link every frame the tool meets on the bus, those of\n"
                 "                 others marked (not the tool's)\n",
         .apply = Trace},
        {.name = "--bus-log",
         .value = V::Required,
         .missing = "a file name",
         .help = "  --bus-log FILE on a CAN link: every frame the tool meets on the bus into FILE,\n"
                 "                 in candump's -L format (canplayer, log2asc and python-can read it)\n",
         .apply = BusLog},
        {.name = "--quiet",
         .help = "  --quiet        no progress lines (they show only when standard error is a\n"
                 "                 terminal), and no note of where a simulated CAN bus is\n",
         .apply = Quiet},
        {.name = "--verbose",
         .help = "  --verbose      show every log record of the library on standard error (the\n"
                 "                 same as --log-level debug)\n",
         .apply = Verbose},
        {.name = "--log-level",
         .value = V::Required,
         .missing = "a level: debug, info, warn or error",
         .help = "  --log-level L  show the library's log records from level L up: debug, info,\n"
                 "                 warn or error (default warn: warnings and errors only)\n",
         .apply = LogLevel},
        {.name = "--version",
         .help = "  --version      the versions of the tool and its library, and the vendor\n"
                 "                 libraries its CAN links would use\n",
         .apply = Version},
        {.name = "--help",
         .value = V::AfterEquals,
         .help = "  --help         this text; COMMAND --help describes one command\n",
         .apply = Help},
        // Described with the links they belong to.
        {.name = "--baud", .value = V::Required, .missing = "a bit rate", .apply = Baud},
        {.name = "--rate", .value = V::Required, .missing = "a bit rate such as 500K", .apply = Rate},
        {.name = "--nodes", .value = V::Required, .missing = "node numbers such as 1,2,5", .apply = Nodes},
        {.name = "--fault", .value = V::Required, .missing = "an error code such as 0x2310", .apply = Fault},
        {.name = "--ble-timeout", .value = V::Required, .missing = "a number of seconds", .apply = BleTimeout},
    };
    return options;
}

const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& o : Options())
        if (name == o.name) return &o;
    return nullptr;
}

std::string ReadOption(ParseState& state, const std::vector<std::string>& args, size_t& i) {
    std::string name;
    OptionWord word;
    SplitOption(args[i], name, word);
    if (const OptionSpec* o = FindOption(name)) return ReadTableOption(state, *o, args, i, word);
    if (const LinkKind* kind = FindLinkKind(name)) return ReadLinkOption(state, *kind, args, i, word);
    return "unknown option " + args[i];
}

std::string CheckLinkOptions(const Plan& plan) {
    const LinkChoice& link = plan.link;
    const LinkKind* kind = link.kind;
    if (kind && kind->needs_rate && link.rate.empty()) return "a CAN link needs --rate, for example --rate 500K";
    if ((!kind || !kind->takes_baud) && link.baud != 0) return "--baud belongs to --serial";
    if ((!kind || !kind->needs_rate) && !link.rate.empty()) return "--rate belongs to --pcan or --cxcan";
    if ((!kind || !kind->simulated) && (!link.sim_nodes.empty() || !link.sim_fault.empty()))
        return "--nodes and --fault belong to --sim";
    if (kind != &kBleLink && link.ble_timeout_s != 0) return "--ble-timeout belongs to --ble";
    if (kind && kind->check) {
        if (std::string e = kind->check(link); !e.empty()) return e;
    }
    const bool can = !CanChannel(link).empty();
    if (!plan.traffic.bus_log.empty() && !can)
        return "--bus-log belongs to a CAN link (--pcan, --cxcan, --sim=can, --sim=cxcan)";
    for (const Invocation& inv : plan.commands)
        if (inv.command->needs_bus && !can)
            return std::string(inv.command->name) +
                   " talks to the CAN bus itself: give a CAN link (--pcan, --cxcan, --sim=can, --sim=cxcan)";
    return {};
}

}  // namespace tarvel::tool
