#include "commands/sampling.h"

#include <cstdio>

#include "cli/parse.h"
#include "commands/read_checks.h"
#include "commands/report.h"

namespace tarvel::tool {

namespace {

constexpr int kWatchEveryMs = 200;
constexpr int kRecordEveryMs = 50;
constexpr int64_t kMaxEveryMs = 3600000;

// --every MS or --count N at args[i]; i is left on its number.
std::string ParseRoundOption(const std::vector<std::string>& args, size_t& i, const char* name, Sampling& out) {
    const std::string& a = args[i];
    const bool every = a == "--every";
    if (i + 1 >= args.size()) return std::string(name) + ": " + a + " needs a number";
    int64_t n = 0;
    if (!ParseNumber(args[i + 1], 1, every ? kMaxEveryMs : INT32_MAX, n))
        return std::string(name) + ": " + a + " must be a positive number" +
               (every ? " of milliseconds up to 3600000" : "") + ": " + args[i + 1];
    (every ? out.every_ms : out.count) = n;
    ++i;
    return {};
}

// The words after the CSV file (record) or from the start (watch).
std::string ParseWords(const std::vector<std::string>& args, size_t i, bool record, Sampling& out) {
    const char* name = record ? "record" : "watch";
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (record && a == "--") {
            out.commands.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        }
        if (a == "--every" || (!record && a == "--count")) {
            if (std::string e = ParseRoundOption(args, i, name, out); !e.empty()) return e;
            continue;
        }
        if (a.rfind("--", 0) == 0) return std::string(name) + ": unknown option " + a;
        out.values.push_back(a);
    }
    return {};
}

}  // namespace

std::string ParseSampling(const std::vector<std::string>& args, bool record, Sampling& out) {
    const char* name = record ? "record" : "watch";
    out.every_ms = record ? kRecordEveryMs : kWatchEveryMs;
    size_t i = 0;
    if (record) {
        if (args.empty() || args[0].rfind("--", 0) == 0) return "record needs a CSV file to write";
        out.file = args[i++];
    }
    if (std::string e = ParseWords(args, i, record, out); !e.empty()) return e;
    std::vector<Column> columns;
    std::string error;
    if (!ParseColumns(out.values, 1, columns, error)) return std::string(name) + ": " + error;
    if (record) {
        if (out.commands.empty()) return "record needs the commands to run after --, such as: -- move 90";
        std::vector<Invocation> nested;
        if (!ParseCommandList(out.commands, nested, error)) return "record: " + error;
        for (const Invocation& inv : nested)
            if (inv.command->needs_bus)
                return std::string("record: ") + inv.command->name +
                       " talks to the bus itself and cannot run among record's reads: give it before or after record";
    }
    return {};
}

std::string ValueText(const Column& c, int64_t v, bool for_people) {
    if (c.hex && for_people) {
        // A negative value in the bits of its own type: an I16 of -1 is 0xFFFF, as read shows it.
        unsigned long long mask = 0xFFFFFFFFull;
        if (const std::optional<Range> r = RangeOfType(c.type))
            mask = static_cast<unsigned long long>(r->min < 0 ? r->max * 2 + 1 : r->max);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04llX", static_cast<unsigned long long>(v) & mask);
        return buf;
    }
    return std::to_string(v);
}

std::string Seconds(Clock::time_point t0, Clock::time_point t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::chrono::duration<double>(t - t0).count());
    return buf;
}

bool ReadRow(const Context& ctx, const std::vector<Column>& columns, std::vector<int64_t>& row, std::string& error) {
    row.clear();
    for (const Column& c : columns) {
        Envelope env = ReadColumn(c);
        const auto* v = std::get_if<int64_t>(&env.data);
        std::string why;
        if (!env.ok) {
            Context at = ctx;
            at.node = c.node;
            why = CallErrorText(at, c.read ? env.error.value_or("unknown error")
                                           : ExplainReadFailure(env.error.value_or("unknown error"), c.node, c.od, c.type));
        } else if (!c.read && v) {
            why = CheckReadValue(c.node, c.od, c.type, *v);
        }
        if (!why.empty()) {
            error = c.name + ": " + why;
            return false;
        }
        row.push_back(v ? *v : 0);
    }
    return true;
}

}  // namespace tarvel::tool
