#include "cli/parse.h"

#include <algorithm>

#include "cli/help.h"
#include "cli/options.h"

namespace tarvel::tool {

namespace {

// Why a command's words were not taken: a usage error, or `help` set for
// COMMAND --help.
struct Refusal {
    std::string error;
    std::string help;
};

bool Refuse(Refusal& r, std::string error) {
    r.error = std::move(error);
    return false;
}

bool RefuseWithHelp(Refusal& r, const CommandSpec& command) {
    r.help = CommandHelp(command);
    return false;
}

// One argument of `command` from args[i + 1]; i moves onto it when it is taken.
bool TakeArg(const CommandSpec& command, const ArgRule& arg, const std::vector<std::string>& args, size_t& i,
             Invocation& inv, Refusal& r) {
    if (std::string e = CheckArg(arg, args[i + 1]); !e.empty()) return Refuse(r, std::string(command.name) + ": " + e);
    inv.args.push_back(args[++i]);
    return true;
}

// The arguments the command's row names, after args[i].
bool TakeArgs(const CommandSpec& command, const std::vector<std::string>& args, size_t& i, Invocation& inv,
              Refusal& r) {
    std::string type_taken;  // a word taken as an optional TYPE
    for (const ArgRule& arg : command.args) {
        const bool present = i + 1 < args.size();
        if (arg.optional) {
            // An optional argument is the next word unless that is a command or
            // an option, or a number where a TYPE may stand before a VALUE.
            if (!present || IsOption(args[i + 1])) continue;
            if (FindCommand(args[i + 1]) && arg.kind != ArgKind::Pattern) continue;
            if (arg.kind == ArgKind::Type && LooksLikeNumber(args[i + 1])) continue;
            if (!TakeArg(command, arg, args, i, inv, r)) return false;
            if (arg.kind == ArgKind::Type) type_taken = args[i];
            continue;
        }
        if (present && args[i + 1] == "--help") return RefuseWithHelp(r, command);
        if (!present)
            return Refuse(r, std::string(command.name) + " needs " + arg.name +
                                 (type_taken.empty() ? "" : " (" + type_taken + " stands where TYPE may)") +
                                 "\nusage: " + Usage(command));
        if (!TakeArg(command, arg, args, i, inv, r)) return false;
    }
    return true;
}

// A command that takes the rest of the line (watch, record).
bool TakeRest(const CommandSpec& command, const std::vector<std::string>& args, size_t& i, Invocation& inv,
              Refusal& r) {
    if (i + 1 < args.size() && args[i + 1] == "--help") return RefuseWithHelp(r, command);
    inv.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    i = args.size() - 1;
    return true;
}

// Parses the command at args[i] and its arguments; i is left on its last word.
bool ParseOne(const std::vector<std::string>& args, size_t& i, Invocation& inv, Refusal& r) {
    const CommandSpec* command = FindCommand(args[i]);
    if (command == nullptr) return Refuse(r, "unknown command " + args[i]);
    inv = Invocation{command, {}};
    const bool taken = command->rest_of_line ? TakeRest(*command, args, i, inv, r) : TakeArgs(*command, args, i, inv, r);
    if (!taken) return false;
    if (!command->check) return true;
    const std::string e = command->check(inv.args);
    if (e.empty()) return true;
    return Refuse(r, e.rfind(command->name, 0) == 0 ? e : std::string(command->name) + ": " + e);
}

// "help" and "help COMMAND", where no command of that name exists.
void ReadHelpWord(ParseState& state, const std::vector<std::string>& args, size_t i) {
    state.done = true;
    if (i + 1 >= args.size()) {
        state.outcome.help = GeneralHelp();
    } else if (const CommandSpec* c = FindCommand(args[i + 1])) {
        state.outcome.help = CommandHelp(*c);
    } else {
        state.outcome.usage_error = "unknown command " + args[i + 1];
    }
}

// One word of the line at args[i]: an option, help, or a command with its arguments.
void ReadWord(ParseState& state, const std::vector<std::string>& args, size_t& i) {
    const std::string& token = args[i];
    if (IsOption(token)) {
        state.outcome.usage_error = ReadOption(state, args, i);
        return;
    }
    if (token == "help" && !FindCommand(token)) return ReadHelpWord(state, args, i);
    Invocation inv;
    Refusal r;
    if (!ParseOne(args, i, inv, r)) {
        state.outcome.help = r.help;
        state.outcome.usage_error = r.help.empty() ? r.error : std::string();
        state.done = true;
        return;
    }
    inv.node = state.node;
    state.node_waiting.clear();
    state.outcome.plan.commands.push_back(std::move(inv));
}

// The NODE argument of a command that has one, else -1.
int NodeArgument(const Invocation& inv) {
    for (size_t i = 0; i < inv.command->args.size() && i < inv.args.size(); ++i)
        if (inv.command->args[i].kind == ArgKind::Node) return ParseInteger(inv.args[i]);
    return -1;
}

void AddNodes(const std::vector<Invocation>& commands, bool named_only, std::vector<int>& nodes) {
    for (const Invocation& inv : commands) {
        if (inv.command->nested) {
            std::vector<Invocation> nested;
            std::string error;
            if (ParseCommandList(inv.command->nested(inv.args), nested, error)) {
                ResolveNodes(nested, inv.node);
                AddNodes(nested, named_only, nodes);
            }
        }
        if (!inv.command->needs_link || inv.command->names_nodes) continue;
        if (named_only && NodeArgument(inv) >= 0) continue;
        if (std::find(nodes.begin(), nodes.end(), inv.node) == nodes.end()) nodes.push_back(inv.node);
    }
}

// The rules of the whole line, once every word is read.
std::string CheckLine(ParseState& state) {
    Plan& plan = state.outcome.plan;
    if (plan.commands.empty()) return "no command given";
    if (!state.node_waiting.empty())
        return "--node " + state.node_waiting +
               " comes after the last command and is for none: give each --node before the commands it is for "
               "(--node 1 enable --node 2 status)";
    // Before any --node the commands talk to node 1, or with --nodes to the first simulated drive.
    // --sim simulates the drives --node names, and node 1 for the commands before any.
    bool before_any = false;
    for (const Invocation& inv : plan.commands) before_any = before_any || (inv.node < 0 && !NodesOf({inv}, true).empty());
    if (before_any) plan.link.command_nodes.push_back(1);
    for (int node : state.node_options)
        if (std::find(plan.link.command_nodes.begin(), plan.link.command_nodes.end(), node) ==
            plan.link.command_nodes.end())
            plan.link.command_nodes.push_back(node);
    ResolveNodes(plan.commands, plan.link.sim_nodes.empty() ? 1 : plan.link.sim_nodes.front());
    plan.context.name_nodes = NodesOf(plan.commands, false).size() > 1;
    if (std::string e = CheckLinkOptions(plan); !e.empty()) return e;
    const LinkKind* kind = plan.link.kind;
    if (kind) plan.context.scan_last = kind->scan_last;
    bool needs_link = false;
    for (const Invocation& inv : plan.commands) needs_link = needs_link || inv.command->needs_link;
    if (needs_link && !kind)
        return "this command needs a link: give --serial PORT, --pcan BUS, --cxcan PORT, --ble ADDRESS or --sim";
    return {};
}

}  // namespace

bool IsOption(const std::string& word) { return word.size() > 2 && word.compare(0, 2, "--") == 0; }

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseState state;
    for (size_t i = 0; i < args.size() && !state.done && state.outcome.usage_error.empty(); ++i) ReadWord(state, args, i);
    if (!state.done && state.outcome.usage_error.empty()) state.outcome.usage_error = CheckLine(state);
    return std::move(state.outcome);
}

void ResolveNodes(std::vector<Invocation>& commands, int node) {
    for (Invocation& inv : commands) {
        if (const int own = NodeArgument(inv); own >= 0) inv.node = own;
        else if (inv.node < 0) inv.node = node;
    }
}

std::vector<int> NodesOf(const std::vector<Invocation>& commands, bool named_only) {
    std::vector<int> nodes;
    AddNodes(commands, named_only, nodes);
    return nodes;
}

bool ParseCommandList(const std::vector<std::string>& words, std::vector<Invocation>& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        if (IsOption(words[i])) {
            error = words[i] + " has no place among the commands after --; give it before record";
            return false;
        }
        Invocation inv;
        Refusal r;
        if (!ParseOne(words, i, inv, r)) {
            error = r.error.empty() ? "--help has no place here" : r.error;
            return false;
        }
        out.push_back(std::move(inv));
    }
    if (out.empty()) error = "no command given";
    return !out.empty();
}

}  // namespace tarvel::tool
