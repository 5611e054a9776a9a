#include "json/reader.h"

#include <charconv>

#include "base/utf8.h"

namespace tarvel::tool::json {

bool Reader::Fail() {
    failed_ = true;
    return false;
}

bool Reader::Eat(char c) {
    if (failed_ || Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
}

void Reader::Expect(char c) {
    if (!Eat(c)) Fail();
}

bool Reader::EatWord(std::string_view word) {
    if (failed_ || text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
}

std::string Reader::String() {
    std::string out;
    Expect('"');
    while (!failed_ && !Eat('"') && Char(out)) {}
    return failed_ ? std::string() : out;
}

// One character of a string literal, raw or escaped.
bool Reader::Char(std::string& out) {
    if (AtEnd()) return Fail();
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x20) return Fail();
    if (c == '\\') {
        ++pos_;
        return Escape(out);
    }
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text_, pos_, cp);
    if (n == 0) return Fail();
    out.append(text_.substr(pos_, n));
    pos_ += n;
    return true;
}

bool Reader::Escape(std::string& out) {
    if (AtEnd()) return Fail();
    switch (text_[pos_++]) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': return CodePoint(out);
        default: return Fail();
    }
}

bool Reader::Hex4(uint32_t& out) {
    if (text_.size() - pos_ < 4) return Fail();
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') out |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') out |= static_cast<uint32_t>(c - 'A' + 10);
        else return Fail();
    }
    return true;
}

// After "\u": one code point, or a surrogate pair written as two escapes.
bool Reader::CodePoint(std::string& out) {
    uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        uint32_t low = 0;
        if (!EatWord("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail();
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    EncodeUtf8(cp, out);
    return true;
}

int64_t Reader::Integer() {
    if (failed_) return 0;
    size_t end = pos_ + (Peek() == '-' ? 1 : 0);
    const size_t digits = end;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    int64_t v = 0;
    // JSON writes no leading zero, and no "-" alone.
    const bool well_formed = end > digits && (text_[digits] != '0' || end - digits == 1);
    const auto [at, ec] = std::from_chars(text_.data() + pos_, text_.data() + end, v);
    if (!well_formed || ec != std::errc() || at != text_.data() + end) {
        Fail();
        return 0;
    }
    pos_ = end;
    return v;
}

bool ReadString(std::string_view literal, std::string& out) {
    Reader r(literal);
    out = r.String();
    return !r.Failed() && r.AtEnd();
}

}  // namespace tarvel::tool::json
