#include "cli/args.h"

#include <cstdio>

namespace tarvel::tool {

namespace {

bool ParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > limit) return false;
    }
    out = v;
    return true;
}

void DropHexPrefix(std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
}

bool ParseIndexText(const std::string& text, int& out) {
    std::string t = text;
    DropHexPrefix(t);
    uint64_t index = 0, sub = 0;
    if (const auto colon = t.find(':'); colon != std::string::npos) {
        std::string sub_text = t.substr(colon + 1);
        DropHexPrefix(sub_text);
        if (!ParseUnsigned(t.substr(0, colon), 16, 0xFFFF, index) || !ParseUnsigned(sub_text, 16, 0xFF, sub))
            return false;
        out = static_cast<int>(index * 256 + sub);
        return true;
    }
    // The packed form index * 256 + sub-index is always written in hexadecimal.
    if (t.size() != 6 || !ParseUnsigned(t, 16, 0xFFFFFF, index)) return false;
    out = static_cast<int>(index);
    return true;
}

std::string Ranged(const ArgRule& arg, const std::string& value, int64_t min, int64_t max, const char* what) {
    int64_t n = 0;
    if (ParseNumber(value, min, max, n)) return {};
    return arg.name + std::string(" must be ") + what + " " + std::to_string(min) + " .. " + std::to_string(max) +
           ": " + value;
}

}  // namespace

bool ParseNumber(std::string text, int64_t min, int64_t max, int64_t& out) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.erase(0, 1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.erase(0, 2);
    }
    uint64_t magnitude = 0;
    if (!ParseUnsigned(text, base, uint64_t{1} << 40, magnitude)) return false;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < min || v > max) return false;
    out = v;
    return true;
}

bool LooksLikeNumber(const std::string& text) {
    return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+' || text[0] == '.');
}

bool ParseNodeRange(const std::string& text, int64_t& from, int64_t& to) {
    const auto dash = text.find('-', 1);
    return dash != std::string::npos && ParseNumber(text.substr(0, dash), 0, 255, from) &&
           ParseNumber(text.substr(dash + 1), 0, 255, to) && from <= to;
}

std::string CheckArg(const ArgRule& arg, const std::string& value) {
    int64_t n = 0, to = 0;
    switch (arg.kind) {
        case ArgKind::I8: return Ranged(arg, value, -128, 127, "an 8-bit value");
        case ArgKind::I16: return Ranged(arg, value, -32768, 32767, "a 16-bit value");
        case ArgKind::U16: return Ranged(arg, value, 0, 65535, "a 16-bit value");
        case ArgKind::NodeRange:
            if (!ParseNodeRange(value, n, to))
                return arg.name + std::string(" must be two node numbers 0 .. 255 such as 1-127: ") + value;
            return {};
        case ArgKind::Literal:
            if (value != arg.name) return std::string("expected ") + arg.name + " here, not " + value;
            return {};
        case ArgKind::Node:
            if (!ParseNumber(value, 0, 255, n)) return arg.name + std::string(" must be a node number 0 .. 255: ") + value;
            return {};
        case ArgKind::Object:
            if (value.empty()) return arg.name + std::string(" must be an address or a name: ") + value;
            return {};
        case ArgKind::NmtTarget:
            if (value != "all" && !ParseNumber(value, 1, 127, n))
                return arg.name + std::string(" must be a node number 1 .. 127 or all: ") + value;
            return {};
        case ArgKind::Integer:
            if (!ParseNumber(value, INT32_MIN, UINT32_MAX, n))
                return arg.name + std::string(" must be a 32-bit integer: ") + value;
            return {};
        case ArgKind::PortType:
            if (value != "serial" && value != "pcan" && value != "cxcan")
                return "TYPE must be serial, pcan or cxcan: " + value;
            return {};
        case ArgKind::Ranged:
            if (ParseNumber(value, arg.min, arg.max, n)) return {};
            return arg.name + std::string(" must be a whole number ") + std::to_string(arg.min) + " .. " +
                   std::to_string(arg.max) + arg.why + ": " + value;
        case ArgKind::Type:
        case ArgKind::Pattern:
        case ArgKind::Text: return {};
    }
    return {};
}

int ParseInteger(const std::string& text) {
    int64_t n = 0;
    ParseNumber(text, INT32_MIN, UINT32_MAX, n);
    // Values above 2^31 - 1 travel as the C int with the same 32 bits.
    return static_cast<int>(static_cast<uint32_t>(n));
}

int64_t ParseWhole(const std::string& text) {
    int64_t n = 0;
    ParseNumber(text, INT64_MIN, INT64_MAX, n);
    return n;
}

int ParseIndex(const std::string& text) {
    int od = 0;
    ParseIndexText(text, od);
    return od;
}

std::string IndexText(int od) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X:%02X", static_cast<unsigned>(od >> 8), static_cast<unsigned>(od & 0xFF));
    return buf;
}

}  // namespace tarvel::tool
