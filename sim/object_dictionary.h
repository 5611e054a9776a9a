// The simulated drive's object dictionary: typed entries addressed by index and
// sub-index, each with its access right and its name (the parameter name an
// EDS file gives it). Values are kept normalised to their type (a U16 never
// holds 70000, an I8 never 200), so every reader sees what the drive would
// send on the wire.
//
// An index with entries beside sub-index 0 is a record or an array; sub-index
// 0 then holds the highest sub-index, and the object has a name of its own
// (NameObject). An index with sub-index 0 alone is a variable named by its entry.
//
// Every data type of CiA 301 has a place: the numbers of fixed size (1 to 8
// bytes: integers of 8 to 64 bits, BOOLEAN, REAL32/64, the 48-bit times) keep
// their bits in `value`; strings and domains keep their bytes in `text`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarvel::sim {

enum class Type {
    I8,
    I16,
    I32,
    U8,
    U16,
    U32,
    Text,  // VISIBLE_STRING
    Boolean,
    I24,
    I40,
    I48,
    I56,
    I64,
    U24,
    U40,
    U48,
    U56,
    U64,
    Real32,
    Real64,
    TimeOfDay,
    TimeDifference,
    OctetString,
    UnicodeString,  // UTF-16LE bytes, as the bus carries them
    Domain,         // any bytes; also what a type the drive does not know is served as
};
enum class Access { ReadOnly, WriteOnly, ReadWrite };

// Size of a type on the wire in bytes; 0 for strings and domains (any length).
int TypeSize(Type type);
// True for the types of any length (TypeSize 0), whose bytes are in Entry::text.
bool IsBytes(Type type);
// The integer types whose values are numbers in two's complement.
bool IsSigned(Type type);
// Wraps `value` into the range of a fixed-size type (two's complement, like the
// drive's own registers; the bits of a real). Types of any length return it unchanged.
int64_t Normalise(Type type, int64_t value);
// The data field of a value of up to 4 bytes: its low TypeSize bytes, the rest zero.
uint32_t ToRaw(Type type, int64_t value);
// -1, 0 or 1 as a is below, equal to or above b, both values of `type`
// (signed, unsigned or real as the type is); 0 as well when a real is NaN.
int CompareValues(Type type, int64_t a, int64_t b);
// True for a REAL32 or REAL64 whose bits are not a number.
bool IsNaN(Type type, int64_t value);

// Packed object address as the host passes it: index * 256 + sub-index.
constexpr uint32_t Od(uint16_t index, uint8_t sub) { return uint32_t{index} << 8 | sub; }
constexpr uint16_t IndexOf(uint32_t od) { return static_cast<uint16_t>(od >> 8); }
constexpr uint8_t SubOf(uint32_t od) { return static_cast<uint8_t>(od); }

struct Entry {
    Type type = Type::U8;
    Access access = Access::ReadWrite;
    int64_t value = 0;  // types of fixed size
    std::string text;   // strings and domains: any bytes, zero bytes included
    std::string name;   // the parameter name, such as "Statusword"
    // The range a download must keep to (values of `type`); a value beyond
    // is refused with 0x06090031 (too high) or 0x06090032 (too low).
    std::optional<int64_t> low_limit;
    std::optional<int64_t> high_limit;

    bool Readable() const { return access != Access::WriteOnly; }
    bool Writable() const { return access != Access::ReadOnly; }
};

// What an index with sub-indices beside 0 is: an array (sub-indices of one
// type) or a record.
enum class ObjectKind { Array, Record };

class ObjectDictionary {
public:
    // Adds or replaces an entry; an integer default is normalised to its type.
    void Define(uint32_t od, Entry entry);
    // Removes every entry of `index` and its object name.
    void Remove(uint16_t index);

    Entry* Find(uint32_t od);
    const Entry* Find(uint32_t od) const;
    // True when any sub-index of `index` exists (tells "no object" from "no sub-index").
    bool HasIndex(uint16_t index) const;

    // The name of a record or array object as a whole ("Identity object").
    void NameObject(uint16_t index, std::string name, ObjectKind kind = ObjectKind::Record);
    // That name; for a variable, the name of its entry; "" for an unknown index.
    std::string ObjectName(uint16_t index) const;
    ObjectKind KindOf(uint16_t index) const;

    // Direct access for the drive's own logic and for tests: no access rights,
    // no protocol. Setters return false when the object is absent or of the other kind.
    std::optional<int64_t> Int(uint32_t od) const;
    bool SetInt(uint32_t od, int64_t value);
    std::optional<std::string> Text(uint32_t od) const;
    bool SetText(uint32_t od, std::string text);

    const std::map<uint32_t, Entry>& Entries() const { return entries_; }

private:
    struct ObjectInfo {
        std::string name;
        ObjectKind kind = ObjectKind::Record;
    };
    std::map<uint32_t, Entry> entries_;
    std::map<uint16_t, ObjectInfo> objects_;
};

}  // namespace tarvel::sim
