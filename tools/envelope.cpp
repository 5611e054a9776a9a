/*
 * Turns a result text of the library into an Envelope. TakeResult copies the text, returns the
 * original through free_string and hands the copy to ParseEnvelope, which walks it once from left
 * to right with a Reader. The Reader's failure flag is never cleared: a broken member sets it, the
 * loops stop on it, and the half-filled envelope is replaced by one that carries an error. An
 * envelope with ok false therefore always has an error text.
 */
#include "envelope.h"

#include <cstdlib>

#include "base/utf8.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

// A small reader for the JSON the library writes: one flat object whose
// members are null, true, false, integers, strings or arrays of strings.
class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    bool Fail() const { return failed; }
    bool AtEnd() const { return pos == s.size(); }

    bool Eat(char c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Eat(c)) failed = true;
    }
    // Moves on only after a full match, so a failed try leaves the position for the next
    // alternative. Near the end of the text compare sees fewer characters and reports a
    // difference.
    bool EatWord(const char* word) {
        const std::string w(word);
        if (s.compare(pos, w.size(), w) == 0) {
            pos += w.size();
            return true;
        }
        return false;
    }
    char Peek() const { return pos < s.size() ? s[pos] : '\0'; }

    std::string String() {
        std::string out;
        Expect('"');
        while (!failed && pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A text that ends in a backslash leaves the loop here; the missing closing quote then
            // sets the failure.
            if (pos >= s.size()) break;
            c = s[pos++];
            switch (c) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': AppendCodePoint(out); break;
                default: failed = true;
            }
        }
        Expect('"');
        return out;
    }

    int64_t Integer() {
        size_t used = 0;
        int64_t v = 0;
        try {
            // stoll throws when it finds no digits or the value overflows; used is then still 0
            // and the position stays.
            v = std::stoll(s.substr(pos), &used, 10);
        } catch (...) {
            failed = true;
        }
        pos += used;
        return v;
    }

private:
    unsigned Hex4() {
        if (pos + 4 > s.size()) {
            failed = true;
            return 0;
        }
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else failed = true;
        }
        return v;
    }
    void AppendCodePoint(std::string& out) {
        unsigned cp = Hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF && EatWord("\\u")) {
            const unsigned low = Hex4();
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        EncodeUtf8(cp, out);
    }

    // A reference, not a copy: the text must outlive the Reader.
    const std::string& s;
    size_t pos = 0;
    bool failed = false;
};

std::optional<std::string> OptionalString(Reader& r) {
    if (r.EatWord("null")) return std::nullopt;
    return r.String();
}

}  // namespace

Envelope ParseEnvelope(const std::string& text) {
    Envelope env;
    env.text = text;
    Reader r(text);
    r.Expect('{');
    // A cut-off text cannot loop forever: at its end String finds no quote and sets the failure.
    while (!r.Fail() && !r.Eat('}')) {
        const std::string key = r.String();
        r.Expect(':');
        if (key == "ok") {
            if (r.EatWord("true")) env.ok = true;
            else if (!r.EatWord("false")) r.Expect('!');
        } else if (key == "data") {
            // The first character picks the alternative; what is neither null, a text nor a list
            // has to read as an integer.
            if (r.EatWord("null")) {
                env.data = std::monostate{};
            } else if (r.Peek() == '"') {
                env.data = r.String();
            } else if (r.Eat('[')) {
                std::vector<std::string> list;
                while (!r.Fail() && !r.Eat(']')) {
                    list.push_back(r.String());
                    r.Eat(',');
                }
                env.data = std::move(list);
            } else {
                env.data = r.Integer();
            }
        } else if (key == "unit") {
            env.unit = OptionalString(r);
        } else if (key == "error") {
            env.error = OptionalString(r);
        } else {
            r.Expect('!');
        }
        r.Eat(',');
    }
    if (r.Fail() || !r.AtEnd()) {
        // A fresh envelope, so that no member read before the failure gets out. Text left over
        // after the closing brace ends here too.
        Envelope bad;
        bad.text = text;
        bad.error = "unreadable result from the library: " + text;
        return bad;
    }
    if (!env.ok && !env.error) env.error = "unknown error";
    return env;
}

Envelope TakeResult(char* result) {
    if (result == nullptr) {
        Envelope env;
        env.error = "the library returned no result";
        return env;
    }
    // The copy comes first: after free_string the pointer is dead, for the caller as well.
    std::string text(result);
    free_string(result);
    return ParseEnvelope(text);
}

}  // namespace tarvel::tool
