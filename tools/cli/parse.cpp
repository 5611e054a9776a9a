#include "cli/parse.h"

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
    for (const ArgRule& arg : command.args) {
        const bool present = i + 1 < args.size();
        if (arg.optional) {
            // An optional argument is the next word unless that is a command or an option.
            if (!present || IsOption(args[i + 1]) || FindCommand(args[i + 1])) break;
            if (!TakeArg(command, arg, args, i, inv, r)) return false;
            continue;
        }
        if (present && args[i + 1] == "--help") return RefuseWithHelp(r, command);
        if (!present) return Refuse(r, std::string(command.name) + " needs " + arg.name + "\nusage: " + Usage(command));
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
    state.outcome.plan.commands.push_back(std::move(inv));
}

// The rules of the whole line, once every word is read.
std::string CheckLine(ParseState& state) {
    Plan& plan = state.outcome.plan;
    if (plan.commands.empty()) return "no command given";
    if (std::string e = CheckLinkOptions(plan); !e.empty()) return e;
    const LinkKind* kind = plan.link.kind;
    if (kind) plan.context.scan_last = kind->scan_last;
    // With --nodes and no --node the named commands talk to the first simulated drive.
    if (!state.node_given && !plan.link.sim_nodes.empty()) plan.context.node = plan.link.sim_nodes.front();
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

bool ParseCommandList(const std::vector<std::string>& words, std::vector<Invocation>& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < words.size(); ++i) {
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
