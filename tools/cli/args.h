// The words of a command line: the kinds of argument a command takes, how
// each is checked before anything runs, and their parsed forms.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::tool {

enum class ArgKind {
    Node,       // 0 .. 255
    Object,     // an address or a name of the description (judged by the command's check)
    NmtTarget,  // a node number 1 .. 127, or all
    Pattern,    // any word, also one that names a command (objects status)
    Type,       // a data type alias such as U16 (judged by the library)
    Integer,    // a 32-bit value; 0x... hexadecimal, up to 0xFFFFFFFF
    I8,         // an 8-bit signed value
    I16,        // a 16-bit signed value
    U16,        // a 16-bit unsigned value, such as a controlword
    Text,       // any text, taken as it is
    PortType,   // serial, pcan or cxcan
    NodeRange,  // FROM-TO, two node numbers
    Literal,    // exactly the rule's name, such as -o
    Ranged,     // a whole number min .. max (the rule's), such as what an object holds after a scale
};

struct ArgRule {
    const char* name;
    ArgKind kind;
    bool optional = false;
    // Ranged: the values taken, and why the range is what it is (" (0x607D:01
    // holds VALUE * 10000 in 32 bits)"), said in the usage error.
    int64_t min = 0;
    int64_t max = 0;
    const char* why = "";
};

// Checks `value` against the rule; empty when fine, else the usage error.
std::string CheckArg(const ArgRule& arg, const std::string& value);

// Parsed forms of checked arguments. ParseInteger: an Integer as the C int
// with the same 32 bits; ParseWhole: a Ranged (or any checked) number as it is.
int ParseInteger(const std::string& text);
int64_t ParseWhole(const std::string& text);
int ParseIndex(const std::string& text);
// Decimal, or hexadecimal after 0x; an optional leading minus. False when
// the text is no number or lies outside min .. max.
bool ParseNumber(std::string text, int64_t min, int64_t max, int64_t& out);
// Written as a number (a sign or a digit first): a VALUE, not a TYPE.
bool LooksLikeNumber(const std::string& text);
// FROM-TO; false unless both are node numbers and FROM <= TO.
bool ParseNodeRange(const std::string& text, int64_t& from, int64_t& to);
// "0x6041:00".
std::string IndexText(int od);

}  // namespace tarvel::tool
