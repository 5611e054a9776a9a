#include "commands/objects.h"

#include <cstdint>

#include "commands/read_checks.h"
#include "commands/report.h"
#include "commands/values.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

constexpr int kIdentityObject = 0x100800;  // manufacturer device name

// The checked VALUE of write, as the number it stands for.
int64_t WriteValue(const std::string& text) {
    int64_t value = 0;
    ParseNumber(text, INT32_MIN, UINT32_MAX, value);
    return value;
}

// A read's outcome, as Report prints it, with a failure said in the terms of
// what was to come (`type`; empty for a text) and what came, and an integer
// checked against the type it was read as.
bool ReportRead(const Context& ctx, const Envelope& env, int od, const std::string& type, const LineFn& line) {
    if (ctx.json) PrintEnvelope(env);
    if (!env.ok) {
        PrintCallError(ctx, ExplainReadFailure(env.error.value_or("unknown error"), ctx.node, od, type));
        return false;
    }
    if (const auto* n = std::get_if<int64_t>(&env.data); n && !type.empty()) {
        if (const std::string why = CheckReadValue(ctx.node, od, type, *n); !why.empty()) {
            PrintError(ctx, why);
            return false;
        }
    }
    if (!ctx.json) PrintResult(ctx, line(env));
    return true;
}

}  // namespace

bool RunRead(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    Envelope env = TakeResult(read_int(ctx.node, od, type.data()));
    return ReportRead(ctx, env, od, args[2], [&](const Envelope& e) { return IndexText(od) + " = " + DataText(e); });
}

bool RunWrite(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    MayMove(ctx);  // a controlword or a target written as an object moves the axis too
    Envelope env = TakeResult(write_int(ctx.node, od, type.data(), ParseInteger(args[3])));
    return Report(ctx, env, Fixed(IndexText(od) + " <- " + std::to_string(WriteValue(args[3]))));
}

std::string CheckWrite(const std::vector<std::string>& args) { return CheckValueForType(args[2], WriteValue(args[3])); }

bool RunReadText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    Envelope env = TakeResult(read_string(ctx.node, od));
    return ReportRead(ctx, env, od, "", [&](const Envelope& e) { return IndexText(od) + " = \"" + DataText(e) + "\""; });
}

bool RunWriteText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string text = args[2];
    Envelope env = TakeResult(write_string(ctx.node, od, text.data()));
    return Report(ctx, env, Fixed(IndexText(od) + " <- \"" + args[2] + "\""));
}

bool RunName(Context& ctx, const std::vector<std::string>&) {
    return ReportRead(ctx, TakeResult(read_string(ctx.node, kIdentityObject)), kIdentityObject, "", Labelled("name"));
}

}  // namespace tarvel::tool
