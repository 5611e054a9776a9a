// A value as a description gives it (DefaultValue, ParameterValue, LowLimit,
// HighLimit), read for the data type of its object.
//
// Numbers are written in decimal ("42", "-5"), hexadecimal ("0x2A") or octal
// with a leading zero ("052"). A signed type also takes its bits in
// hexadecimal or octal: 0xFFFF is -1 for an INTEGER16 (decimal 65535 is out
// of its range). An integer may depend on the node-ID: "$NODEID+0x180",
// "0x180+$NODEID" or "$NODEID" alone, with or without spaces, the keyword in
// any case. Texts (VISIBLE_STRING, UNICODE_STRING) are the file's text;
// OCTET_STRING and DOMAIN values are hexadecimal digits, two per byte, with
// spaces allowed between bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "eds/data_type.h"

namespace tarvel::eds {

enum class ValueForm {
    None,     // only the text: an opaque type, or a DOMAIN whose text is not hexadecimal
    Integer,  // `bits`
    Real,     // `real`
    Bytes,    // `bytes`
};

struct Value {
    std::string text;  // as the file writes it, without the blanks around it
    ValueForm form = ValueForm::None;
    // Integer: the number; for a signed type its two's complement, extended
    // to 64 bits. With node_relative it is the number added to the node-ID.
    uint64_t bits = 0;
    bool node_relative = false;
    double real = 0;
    std::string bytes;  // the text of a string type, the bytes of OCTET_STRING and DOMAIN

    int64_t Signed() const { return static_cast<int64_t>(bits); }
    uint64_t Unsigned() const { return bits; }
};

// The node-IDs a $NODEID value may be used with.
inline constexpr uint8_t kMinNodeId = 1;
inline constexpr uint8_t kMaxNodeId = 127;

// Reads `text` as a value of `type`. Fails with what is wrong, e.g.
// "300 is out of range for UNSIGNED8 (0 .. 255)". A node-relative value must
// fit the type for every node-ID. An empty text is no value for a number
// (the caller treats it as absent) and the empty value for the other kinds.
Result<Value> ParseValue(const DataType& type, std::string_view text);

// The value for the drive at `node_id` (1 .. 127): a node-relative integer
// with the node-ID added, anything else as it is.
Value AtNode(const Value& value, uint8_t node_id);

// Values the program makes itself, with the text a file gets for them:
// unsigned integers in hexadecimal with the type's width ("0x0240"), signed
// integers and BOOLEAN in decimal, reals in the shortest form that reads back
// the same number, strings as they are, OCTET_STRING and DOMAIN in
// hexadecimal. Each fails when the value does not fit the type.
Result<Value> IntegerValue(const DataType& type, int64_t number);
Result<Value> RealValue(const DataType& type, double number);
Result<Value> BytesValue(const DataType& type, std::string bytes);

// A number of the file's own keys (ObjectType, SubNumber, VendorNumber, ...):
// decimal, hexadecimal or octal, 0 .. max. Fails with "x is not a number" or
// "300 is out of range (0 .. 255)".
Result<uint64_t> ParseNumber(std::string_view text, uint64_t max);

// -1, 0 or 1 as a is below, equal to or above b; both integers or both reals
// of the same type, neither node-relative.
int CompareValues(const DataType& type, const Value& a, const Value& b);

// The range of an integer type as text: "0 .. 255", "-128 .. 127".
std::string RangeText(const DataType& type);

}  // namespace tarvel::eds
