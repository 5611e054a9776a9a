#include "description.h"

#include <memory>

#include "eds/reader.h"
#include "eds/text.h"

namespace tarvel::tool {

namespace {

constexpr unsigned char kBuiltInEds[] = {
#include "built_in_eds.inc"
};

struct Held {
    std::unique_ptr<const eds::Description> description;
    std::string name;
};

Held& held() {
    static Held h;
    return h;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits, at most `most` of them, as a number; none for other text.
std::optional<uint32_t> Hex(const std::string& text, size_t most) {
    if (text.empty() || text.size() > most) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

std::string WithoutHexPrefix(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

struct Address {
    uint16_t index = 0;
    std::optional<uint8_t> sub;  // none: the index alone
};

// "0x6041:00", "6041:00", "0x604100", "604100", "0x6041".
std::optional<Address> ParseAddress(const std::string& word) {
    const std::string t = WithoutHexPrefix(word);
    if (const auto colon = t.find(':'); colon != std::string::npos) {
        const auto index = Hex(t.substr(0, colon), 4);
        const auto sub = Hex(WithoutHexPrefix(t.substr(colon + 1)), 2);
        if (!index || !sub) return std::nullopt;
        return Address{static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub)};
    }
    // The packed form index * 256 + sub-index is always written with six digits.
    if (t.size() == 6) {
        const auto packed = Hex(t, 6);
        if (!packed) return std::nullopt;
        return Address{static_cast<uint16_t>(*packed >> 8), static_cast<uint8_t>(*packed & 0xFF)};
    }
    // The index alone only after 0x: "1017" might be meant as a number.
    if (t.size() != word.size()) {
        if (const auto index = Hex(t, 4)) return Address{static_cast<uint16_t>(*index), std::nullopt};
    }
    return std::nullopt;
}

void LoadBuiltIn() {
    Held& h = held();
    if (h.description) return;
    const std::string_view text(reinterpret_cast<const char*>(kBuiltInEds), sizeof kBuiltInEds);
    auto read = eds::ReadText(text);
    // The tool's own file is tested to read; a fault here is a fault of the build.
    h.description = std::make_unique<const eds::Description>(read.ok() ? std::move(*read) : eds::Description{});
    h.name = "the built-in drive's EDS";
}

}  // namespace

bool UseDescription(const std::string& path, std::string& error) {
    auto read = eds::ReadFile(path);
    if (!read.ok()) {
        error = read.error().Message();
        return false;
    }
    Held& h = held();
    h.description = std::make_unique<const eds::Description>(std::move(*read));
    h.name = path;
    return true;
}

const eds::Description& RunDescription() {
    LoadBuiltIn();
    return *held().description;
}

const std::string& DescriptionName() {
    LoadBuiltIn();
    return held().name;
}

bool LooksLikeAddress(const std::string& word) {
    if (WithoutHexPrefix(word).size() != word.size()) return true;
    if (word.find(':') == std::string::npos) return false;
    for (char c : word)
        if (c != ':' && HexDigit(c) < 0) return false;
    return true;
}

std::optional<ObjectWord> FindObject(const std::string& word, bool typed, std::string& error) {
    const eds::Description& d = RunDescription();
    if (const std::optional<Address> a = ParseAddress(word)) {
        if (a->sub) {
            const std::optional<eds::Entry> entry = d.Find(a->index, *a->sub);
            if (!entry && !typed) {
                error = eds::AddressText(a->index, *a->sub) + " is not in " + DescriptionName() +
                        ": give its TYPE after it (I8, I16, I32, U8, U16, U32)";
                return std::nullopt;
            }
            return ObjectWord{uint32_t{a->index} << 8 | *a->sub, entry};
        }
        Result<eds::Entry> entry = d.FindIndex(a->index);
        if (entry.ok()) return ObjectWord{entry->Od(), *entry};
        // The index alone is sub-index 0 where the caller types it and the description lacks it.
        if (typed && !d.FindObject(a->index)) return ObjectWord{uint32_t{a->index} << 8, std::nullopt};
        error = entry.error().Message();
        if (!d.FindObject(a->index)) error = eds::IndexText(a->index) + " is not in " + DescriptionName() +
                                             ": give its sub-index and TYPE (" + eds::AddressText(a->index, 0) + " U16)";
        return std::nullopt;
    }
    if (LooksLikeAddress(word)) {
        error = "not an address: " + word + " (0x6041, 0x6041:00 or 0x604100)";
        return std::nullopt;
    }
    Result<eds::Entry> entry = d.FindName(word);
    if (!entry.ok()) {
        error = entry.error().Message() + " in " + DescriptionName();
        return std::nullopt;
    }
    return ObjectWord{entry->Od(), *entry};
}

std::string EntryLabel(const eds::Entry& entry) {
    return eds::AddressText(entry.Index(), entry.SubIndex()) + " " + entry.FullName();
}

const char* UnitOf(uint32_t od) {
    struct Row {
        uint32_t od;
        const char* unit;
    };
    // Only where the profile fixes the unit: a position or speed of CiA 402
    // is in the drive's own units unless its factor group says otherwise.
    static constexpr Row kUnits[] = {
        {0x100600, "us"},  // communication cycle period
        {0x100700, "us"},  // synchronous window length
        {0x100C00, "ms"},  // guard time
        {0x101700, "ms"},  // producer heartbeat time
        {0x606300, "inc"}, // position actual internal value
    };
    for (const Row& r : kUnits)
        if (r.od == od) return r.unit;
    return "";
}

}  // namespace tarvel::tool
