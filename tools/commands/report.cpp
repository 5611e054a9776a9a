#include "commands/report.h"

#include <iostream>

#include "meanings.h"
#include "progress.h"
#include "variant.h"

namespace tarvel::tool {

bool Report(const Context& ctx, const Envelope& env, const LineFn& line) {
    if (ctx.json) std::cout << env.text << '\n';
    if (!env.ok) {
        PrintError(env.error.value_or("unknown error"));
        return false;
    }
    if (!ctx.json) {
        const std::string text = line(env);
        if (!text.empty()) std::cout << text << '\n';
    }
    return true;
}

bool Poll(const Context& ctx, const Envelope& env) {
    if (env.ok) return true;
    return Report(ctx, env, Fixed(""));
}

LineFn Labelled(const char* label) {
    return [label](const Envelope& env) {
        std::string out = std::string(label) + ": " + DataText(env);
        if (env.unit) out += " " + *env.unit;
        return out;
    };
}

LineFn Fixed(std::string text) {
    return [text = std::move(text)](const Envelope&) { return text; };
}

std::string DataText(const Envelope& env) {
    if (const auto* n = std::get_if<int64_t>(&env.data)) return std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&env.data)) return *s;
    return "";
}

int64_t DataInt(const Envelope& env) {
    const auto* n = std::get_if<int64_t>(&env.data);
    return n ? *n : 0;
}

void PrintError(const std::string& error) { PrintLine(std::string(kToolName) + ": " + DescribeError(error)); }

}  // namespace tarvel::tool
