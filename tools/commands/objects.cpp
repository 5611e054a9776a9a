#include "commands/objects.h"

#include <cstdint>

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

}  // namespace

bool RunRead(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    Envelope env = TakeResult(read_int(ParseInteger(args[0]), od, type.data()));
    return Report(ctx, env, [&](const Envelope& e) { return IndexText(od) + " = " + DataText(e); });
}

bool RunWrite(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string type = args[2];
    Envelope env = TakeResult(write_int(ParseInteger(args[0]), od, type.data(), ParseInteger(args[3])));
    return Report(ctx, env, Fixed(IndexText(od) + " <- " + std::to_string(WriteValue(args[3]))));
}

std::string CheckWrite(const std::vector<std::string>& args) { return CheckValueForType(args[2], WriteValue(args[3])); }

bool RunReadText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    Envelope env = TakeResult(read_string(ParseInteger(args[0]), od));
    return Report(ctx, env, [&](const Envelope& e) { return IndexText(od) + " = \"" + DataText(e) + "\""; });
}

bool RunWriteText(Context& ctx, const std::vector<std::string>& args) {
    const int od = ParseIndex(args[1]);
    std::string text = args[2];
    Envelope env = TakeResult(write_string(ParseInteger(args[0]), od, text.data()));
    return Report(ctx, env, Fixed(IndexText(od) + " <- \"" + args[2] + "\""));
}

bool RunName(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(read_string(ctx.node, kIdentityObject)), Labelled("name"));
}

}  // namespace tarvel::tool
