#include "commands/objects.h"

#include <algorithm>
#include <cstdint>

#include "commands/entry_values.h"
#include "commands/read_checks.h"
#include "commands/report.h"
#include "commands/values.h"
#include "description.h"
#include "eds/text.h"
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

// The object a checked OBJECT word names.
ObjectWord Object(const std::string& word, bool typed) {
    std::string error;
    return FindObject(word, typed, error).value_or(ObjectWord{});
}

// The entry of a word the command's check found in the description, typed by it.
eds::Entry Described(const std::string& word) { return *Object(word, false).entry; }

// A text object named by a name must be one.
std::string CheckTextObject(const std::string& word, const char* other) {
    std::string error;
    const std::optional<ObjectWord> o = FindObject(word, true, error);
    if (!o) return error;
    if (LooksLikeAddress(word) || !o->entry) return {};
    if (eds::TransferOf(o->entry->sub->type) == eds::Transfer::Text) return {};
    return EntryLabel(*o->entry) + " is " + eds::DataTypeName(o->entry->sub->type.code) + ": use " + other;
}

// An entry's outcome: the envelope under --json, the line in words, or the
// error after the entry's name.
bool ReportEntry(const Context& ctx, const eds::Entry& entry, const Envelope& env, bool ok, const std::string& error,
                 const std::string& line) {
    if (ctx.json && !env.text.empty()) PrintEnvelope(env);
    if (!ok) {
        PrintError(ctx, EntryLabel(entry) + ": " + error);
        return false;
    }
    if (!ctx.json) PrintResult(ctx, line);
    return true;
}

}  // namespace

std::string CheckRead(const std::vector<std::string>& args) {
    const bool typed = args.size() > 2;
    std::string error;
    const std::optional<ObjectWord> o = FindObject(args[1], typed, error);
    if (!o) return error;
    if (!typed) return WhyNotMoved(*o->entry);
    return {};
}

bool RunRead(Context& ctx, const std::vector<std::string>& args) {
    if (args.size() < 3) {
        const eds::Entry entry = Described(args[1]);
        EntryValue value;
        std::string error;
        Envelope env;
        const bool ok = ReadEntry(ctx, entry, value, error, &env);
        return ReportEntry(ctx, entry, env, ok, error,
                           ok ? EntryLabel(entry) + " = " + EntryValueText(entry, value, ctx.hex) : "");
    }
    const int od = static_cast<int>(Object(args[1], true).od);
    std::string type = args[2];
    Envelope env = TakeResult(read_int(ctx.node, od, type.data()));
    return ReportRead(ctx, env, od, args[2], [&](const Envelope& e) { return IndexText(od) + " = " + DataText(e); });
}

std::string CheckWrite(const std::vector<std::string>& args) {
    const bool typed = args.size() > 3;
    std::string error;
    const std::optional<ObjectWord> o = FindObject(args[1], typed, error);
    if (!o) return error;
    if (typed) {
        if (std::string e = CheckArg({"VALUE", ArgKind::Integer}, args[3]); !e.empty()) return e;
        return CheckValueForType(args[2], WriteValue(args[3]));
    }
    ParseEntryValue(*o->entry, args[2], error);
    return error;
}

bool RunWrite(Context& ctx, const std::vector<std::string>& args) {
    MayMove(ctx);  // a controlword or a target written as an object moves the axis too
    if (args.size() < 4) {
        const eds::Entry entry = Described(args[1]);
        std::string error;
        const EntryValue value = *ParseEntryValue(entry, args[2], error);
        Envelope env;
        const bool ok = WriteEntry(ctx, entry, value, error, &env);
        return ReportEntry(ctx, entry, env, ok, error, EntryLabel(entry) + " <- " + EntryValueText(entry, value, ctx.hex));
    }
    const int od = static_cast<int>(Object(args[1], true).od);
    std::string type = args[2];
    Envelope env = TakeResult(write_int(ctx.node, od, type.data(), ParseInteger(args[3])));
    return Report(ctx, env, Fixed(IndexText(od) + " <- " + std::to_string(WriteValue(args[3]))));
}

std::string CheckReadText(const std::vector<std::string>& args) { return CheckTextObject(args[1], "read"); }
std::string CheckWriteText(const std::vector<std::string>& args) { return CheckTextObject(args[1], "write"); }

bool RunReadText(Context& ctx, const std::vector<std::string>& args) {
    const int od = static_cast<int>(Object(args[1], true).od);
    Envelope env = TakeResult(read_string(ctx.node, od));
    return ReportRead(ctx, env, od, "", [&](const Envelope& e) { return IndexText(od) + " = \"" + DataText(e) + "\""; });
}

bool RunWriteText(Context& ctx, const std::vector<std::string>& args) {
    const int od = static_cast<int>(Object(args[1], true).od);
    std::string text = args[2];
    Envelope env = TakeResult(write_string(ctx.node, od, text.data()));
    return Report(ctx, env, Fixed(IndexText(od) + " <- \"" + args[2] + "\""));
}

bool RunName(Context& ctx, const std::vector<std::string>&) {
    return ReportRead(ctx, TakeResult(read_string(ctx.node, kIdentityObject)), kIdentityObject, "", Labelled("name"));
}

bool RunObjects(Context& ctx, const std::vector<std::string>& args) {
    std::string pattern = args.empty() ? std::string() : args[0];
    // Addresses are listed with upper-case digits (after the "0x"; a word
    // such as ":" looks like an address without having one).
    if (pattern.size() > 2 && LooksLikeAddress(pattern))
        std::transform(pattern.begin() + 2, pattern.end(), pattern.begin() + 2,
                       [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    const eds::Description& d = RunDescription();
    const std::vector<eds::Entry> picked = d.List(pattern);
    size_t name_width = 4, type_width = 4;
    for (const eds::Entry& e : picked) {
        name_width = std::max(name_width, e.FullName().size());
        type_width = std::max(type_width, eds::DataTypeName(e.sub->type.code).size());
    }
    auto pad = [](std::string text, size_t width) { return text + std::string(width - std::min(width, text.size()), ' '); };
    for (const eds::Entry& e : picked) {
        std::string line = eds::AddressText(e.Index(), e.SubIndex()) + "  " + pad(e.FullName(), name_width) + "  " +
                           pad(eds::DataTypeName(e.sub->type.code), type_width) + "  " +
                           std::string(eds::AccessName(e.sub->access));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        PrintResult(ctx, line);
    }
    const size_t all = d.Entries().size();
    if (picked.empty()) {
        if (args.empty()) PrintError(ctx, "objects: " + DescriptionName() + " has no objects");
        else PrintError(ctx, "objects: no object of " + DescriptionName() + " matches " + args[0]);
        return false;
    }
    PrintResult(ctx, "objects: " + (pattern.empty() ? std::to_string(all) : std::to_string(picked.size()) + " of " +
                                                                              std::to_string(all)) +
                         " in " + DescriptionName());
    return true;
}

}  // namespace tarvel::tool
