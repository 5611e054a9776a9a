// The data types of CiA 301 as an EDS or DCF names them in DataType: the
// number, its name, what kind of value it holds, and how the host library
// moves such a value (integer calls, text calls, or not at all).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::eds {

// The static data types of CiA 301 (object dictionary indices 0x0001..0x001B).
namespace types {
inline constexpr uint16_t kBoolean = 0x0001;
inline constexpr uint16_t kInteger8 = 0x0002;
inline constexpr uint16_t kInteger16 = 0x0003;
inline constexpr uint16_t kInteger32 = 0x0004;
inline constexpr uint16_t kUnsigned8 = 0x0005;
inline constexpr uint16_t kUnsigned16 = 0x0006;
inline constexpr uint16_t kUnsigned32 = 0x0007;
inline constexpr uint16_t kReal32 = 0x0008;
inline constexpr uint16_t kVisibleString = 0x0009;
inline constexpr uint16_t kOctetString = 0x000A;
inline constexpr uint16_t kUnicodeString = 0x000B;
inline constexpr uint16_t kTimeOfDay = 0x000C;
inline constexpr uint16_t kTimeDifference = 0x000D;
inline constexpr uint16_t kDomain = 0x000F;
inline constexpr uint16_t kInteger24 = 0x0010;
inline constexpr uint16_t kReal64 = 0x0011;
inline constexpr uint16_t kInteger40 = 0x0012;
inline constexpr uint16_t kInteger48 = 0x0013;
inline constexpr uint16_t kInteger56 = 0x0014;
inline constexpr uint16_t kInteger64 = 0x0015;
inline constexpr uint16_t kUnsigned24 = 0x0016;
inline constexpr uint16_t kUnsigned40 = 0x0018;
inline constexpr uint16_t kUnsigned48 = 0x0019;
inline constexpr uint16_t kUnsigned56 = 0x001A;
inline constexpr uint16_t kUnsigned64 = 0x001B;
}  // namespace types

// What a value of the type is. The form of its DefaultValue and ParameterValue
// follows from it (value.h).
enum class Kind {
    Boolean,        // 0 or 1
    Signed,         // two's complement integer of `bits` bits
    Unsigned,       // unsigned integer of `bits` bits
    Real,           // IEEE 754 number of 32 or 64 bits
    VisibleString,  // text; in a file exactly as written
    OctetString,    // bytes; in a file as hexadecimal digits, two per byte
    UnicodeString,  // text; in a file as UTF-8, on the bus as UTF-16
    Domain,         // bytes of any length; in a file as hexadecimal digits
    Time,           // TIME_OF_DAY, TIME_DIFFERENCE: 48 bits, in a file as one number
    Opaque,         // a type of a manufacturer or profile: values kept as the file's text
};

// How the host library's calls move a value of the type.
enum class Transfer {
    Integer,  // read_int / write_int with HostIntegerType(): "I8" .. "U32"
    Real32,   // read_int / write_int as "U32": the bits of an IEEE 754 single
    Text,     // read_string / write_string: the bytes (a UNICODE_STRING is UTF-16 there, UTF-8 in a file)
    None,     // no call of the host library moves it (24-, 40- to 64-bit numbers, REAL64, TIME, opaque types)
};

struct DataType {
    uint16_t code = 0;
    Kind kind = Kind::Opaque;
    int bits = 0;  // 0: any length (strings, domains, opaque types)

    bool IsInteger() const {
        return kind == Kind::Boolean || kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Time;
    }
    bool IsNumber() const { return IsInteger() || kind == Kind::Real; }
    friend bool operator==(const DataType&, const DataType&) = default;
};

// The standard data type with this number, or false: for numbers CiA 301
// reserves (0x0000, 0x000E, 0x0017, 0x001C..0x001F, 0x0024..0x003F, from
// 0x0260 on) and for the complex, manufacturer and profile types
// (0x0020..0x025F), which a file describes itself.
bool StandardDataType(uint16_t code, DataType& out);

// True for the numbers a file may use for a type it describes or leaves to
// the device: the complex types of CiA 301 (0x0020..0x0023), manufacturer
// types (0x0040..0x005F) and profile types (0x0060..0x025F).
bool IsDefinableDataType(uint16_t code);

// "UNSIGNED16", or the number as "0x0040" for a type without a standard name.
std::string DataTypeName(uint16_t code);

Transfer TransferOf(const DataType& type);
// "I8", "I16", "I32", "U8", "U16", "U32" for the types moved by the host
// library's integer calls (BOOLEAN is "U8"); empty for any other.
std::string_view HostIntegerType(const DataType& type);

}  // namespace tarvel::eds
