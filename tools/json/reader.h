// Reading JSON: the library's envelopes, and what the tool writes itself.
// Strict, so that it can also judge a text: a string holding a raw control
// character or a byte outside a valid UTF-8 sequence, an unknown escape, a
// lone surrogate or an integer with a leading zero makes the reader fail.
// The fuzz target fuzz_envelope runs it against the library's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::tool::json {

// Walks one text. Once a step fails, Failed() stays true and what is read
// after it is empty.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Failed() const { return failed_; }
    bool AtEnd() const { return pos_ == text_.size(); }
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // Takes `c` if it comes next.
    bool Eat(char c);
    // Takes `c`, or fails.
    void Expect(char c);
    // Takes `word` (null, true, false) if it comes next.
    bool EatWord(std::string_view word);

    // A string literal, decoded to UTF-8.
    std::string String();
    // An integer: an optional minus and decimal digits, within 64 bits.
    int64_t Integer();

    // Marks the text as not what the caller reads; false.
    bool Fail();

private:
    bool Char(std::string& out);
    bool Escape(std::string& out);
    bool Hex4(uint32_t& out);
    bool CodePoint(std::string& out);

    std::string_view text_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// `literal` is exactly one JSON string literal; its text in `out`.
bool ReadString(std::string_view literal, std::string& out);

}  // namespace tarvel::tool::json
