#include "commands/report.h"

#include <iostream>

#include "meanings.h"
#include "progress.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

// Failures of the node on the link: it did not answer, or not as a drive
// answers. They are named with the node and the link.
constexpr const char* kNodeFailures[] = {
    "no acknowledge from device", "operation timeout", "invalid checksum", "invalid id", "invalid address",
    "invalid sub index",          "NG_CTX_DONE",
};

// Failures of the link itself (the adapter, the port), named with the link.
constexpr const char* kLinkFailures[] = {
    "failed to transmit data",
    "not initialized",
};

bool IsOneOf(const std::string& first_line, const auto& texts) {
    for (const char* t : texts)
        if (first_line == t) return true;
    return false;
}

// A joined error (one text per line) on one line, each part in words.
std::string OneLine(const std::string& error) {
    std::string out;
    size_t from = 0;
    while (true) {
        const size_t end = error.find('\n', from);
        const std::string part = error.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!part.empty()) out += (out.empty() ? "" : "; ") + DescribeError(part);
        if (end == std::string::npos) return out;
        from = end + 1;
    }
}

}  // namespace

bool Report(const Context& ctx, const Envelope& env, const LineFn& line) {
    if (ctx.json) PrintEnvelope(env);
    if (!env.ok) {
        PrintCallError(ctx, env.error.value_or("unknown error"));
        return false;
    }
    if (!ctx.json) {
        const std::string text = line(env);
        if (!text.empty()) PrintResult(ctx, text);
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

std::string NodePrefix(const Context& ctx) {
    return ctx.name_nodes ? "node " + std::to_string(ctx.node) + ": " : std::string();
}

void PrintResult(const Context& ctx, const std::string& line) {
    ClearProgress();
    std::cout << NodePrefix(ctx) << line << '\n';
}

void PrintEnvelope(const Envelope& env) { std::cout << env.text << '\n'; }

void PrintError(const Context& ctx, const std::string& text) {
    PrintLine(std::string(kToolName) + ": " + NodePrefix(ctx) + text);
}

std::string CallErrorText(const Context& ctx, const std::string& error) {
    const std::string first_line = error.substr(0, error.find('\n'));
    std::string text = OneLine(error);
    if (ctx.link.empty()) return text;
    if (IsOneOf(first_line, kNodeFailures)) return text + " (node " + std::to_string(ctx.node) + " on " + ctx.link + ")";
    if (IsOneOf(first_line, kLinkFailures)) return text + " (" + ctx.link + ")";
    return text;
}

void PrintCallError(const Context& ctx, const std::string& error) { PrintError(ctx, CallErrorText(ctx, error)); }

}  // namespace tarvel::tool
