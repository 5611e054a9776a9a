#include "commands/read_checks.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "cli/args.h"
#include "commands/values.h"
#include "trace.h"

namespace tarvel::tool {

namespace {

// The drive's answer to the last read of `od` from `node`, as SDO bytes.
std::optional<std::vector<uint8_t>> AnswerTo(int node, int od) {
    const std::optional<TracedExchange> last = LastExchange(node);
    if (!last) return std::nullopt;
    const std::vector<uint8_t> request = SdoOf(last->request);
    const std::vector<uint8_t> answer = SdoOf(last->answer);
    if (request.size() < 8 || answer.size() < 8 || request[0] != 0x40) return std::nullopt;
    if (((request[2] << 16) | (request[1] << 8) | request[3]) != od) return std::nullopt;
    return answer;
}

uint32_t Le32(const std::vector<uint8_t>& a) {
    return uint32_t{a[4]} | uint32_t{a[5]} << 8 | uint32_t{a[6]} << 16 | uint32_t{a[7]} << 24;
}

// The bytes of an expedited answer (0x43, 0x47, 0x4B, 0x4F), else 0.
unsigned ValueBytes(const std::vector<uint8_t>& a) {
    if ((a[0] & 0xF3) != 0x43) return 0;
    return 4 - ((a[0] >> 2) & 3u);
}

std::string Hex(uint32_t value, unsigned bytes) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", static_cast<int>(2 * bytes), value);
    return buf;
}

// "a 2-byte value (0x0240)".
std::string ValueText(const std::vector<uint8_t>& a, unsigned bytes) {
    const uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    return "a " + std::to_string(bytes) + "-byte value (" + Hex(Le32(a) & mask, bytes) + ")";
}

// The type of that many bytes, signed or not as `like` is.
std::string TypeOfSize(unsigned bytes, const std::string& like) {
    const bool is_signed = !like.empty() && like[0] == 'I';
    return std::string(is_signed ? "I" : "U") + std::to_string(8 * bytes);
}

// What the answer was, for "the drive answered ...".
std::string AnswerKind(const std::vector<uint8_t>& a) {
    if (a[0] == 0x41) return "a text transfer of " + std::to_string(Le32(a)) + " bytes";
    if (a[0] == 0x40) return "a text transfer";
    if (const unsigned n = ValueBytes(a)) return ValueText(a, n);
    if (a[0] == 0x60) return "a write acknowledgement, not a value";
    char buf[48];
    std::snprintf(buf, sizeof buf, "command 0x%02X, not a value", static_cast<unsigned>(a[0]));
    return buf;
}

std::string Command(const char* name, int node, int od, const std::string& type) {
    return std::string(name) + " " + std::to_string(node) + " " + IndexText(od) + (type.empty() ? "" : " " + type);
}

// "invalid text length": what the drive announced and what its segments brought.
std::string ExplainTextLength(const std::string& error, int node, int od) {
    const std::optional<TextProgress> text = LastTextTransfer(node);
    if (!text || text->write || static_cast<int>(text->od) != od) return error;
    return error + ": the drive announced " + std::to_string(text->bytes) + " bytes and its segments brought " +
           (text->received > text->bytes ? "more" : std::to_string(text->received));
}

}  // namespace

std::string ExplainReadFailure(const std::string& error, int node, int od, const std::string& type) {
    const std::string first = error.substr(0, error.find('\n'));
    if (first == "invalid text length" && type.empty()) return ExplainTextLength(error, node, od);
    if (first != "invalid function code" && first != "invalid data length") return error;
    const std::optional<std::vector<uint8_t>> a = AnswerTo(node, od);
    if (!a) return error;
    const unsigned n = ValueBytes(*a);
    std::string why = first + ": the drive answered " + AnswerKind(*a);
    if (type.empty()) {
        if (n) why += ", not a text; use " + Command("read", node, od, TypeOfSize(n, "U"));
    } else if (a->at(0) == 0x41 || a->at(0) == 0x40) {
        why += "; use " + Command("read-text", node, od, "");
    } else if (n) {
        why += ", " + type + " takes " + (RangeOfType(type) && RangeOfType(type)->max > 65535 ? "4 bytes" : "1 or 2 bytes") +
               "; use " + Command("read", node, od, TypeOfSize(n, type));
    }
    return why;
}

std::string CheckReadValue(int node, int od, const std::string& type, int64_t value) {
    const std::optional<Range> range = RangeOfType(type);
    if (!range || (value >= range->min && value <= range->max)) return {};
    std::string why = IndexText(od) + " read as " + type + " is " + std::to_string(value) + ", beyond " + type + " (" +
                      std::to_string(range->min) + " .. " + std::to_string(range->max) + ")";
    const std::optional<std::vector<uint8_t>> a = AnswerTo(node, od);
    if (const unsigned n = a ? ValueBytes(*a) : 0)
        why += ": the drive answered " + ValueText(*a, n) + "; use " + Command("read", node, od, TypeOfSize(n, type));
    return why;
}

}  // namespace tarvel::tool
