// The named drive calls of the library as commands: `position` reads
// read_pos_actual, `profile-speed 60` writes set_profile_speed, `damping`
// reads and `damping 5` writes. One body each, made for every call by the
// command table.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/limits.h"
#include "commands/report.h"

namespace tarvel::tool {

// "label: value unit".
template <char* (*Call)(int), const char* Label>
bool RunReadCall(Context& ctx, const std::vector<std::string>&) {
    return Report(ctx, TakeResult(Call(ctx.node)), Labelled(Label));
}

// "label <- value unit".
template <char* (*Call)(int, int), const char* Label, const char* Unit>
bool RunSetCall(Context& ctx, const std::vector<std::string>& args) {
    std::string line = std::string(Label) + " <- " + args[0];
    if (Unit[0] != '\0') line += std::string(" ") + Unit;
    return Report(ctx, TakeResult(Call(ctx.node, ParseInteger(args[0]))), Fixed(line));
}

// "label <- value unit", once the value is checked against the object it
// becomes (commands/limits.h).
template <char* (*Call)(int, int), const char* Label, const char* Unit, Converted What>
bool RunConvertedSetCall(Context& ctx, const std::vector<std::string>& args) {
    if (!CheckConverted(ctx, What, ParseWhole(args[0]))) return false;
    return RunSetCall<Call, Label, Unit>(ctx, args);
}

// Reads without a value, writes with one.
template <char* (*Read)(int), char* (*Set)(int, int), const char* Label, const char* Unit>
bool RunReadOrSet(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) return RunReadCall<Read, Label>(ctx, args);
    return RunSetCall<Set, Label, Unit>(ctx, args);
}

}  // namespace tarvel::tool
