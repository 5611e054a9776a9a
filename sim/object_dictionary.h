// The simulated drive's object dictionary: typed entries addressed by index and
// sub-index, each with its access right and its name (the parameter name an
// EDS file gives it). Values are kept normalised to their type (a U16 never
// holds 70000, an I8 never 200), so every reader sees what the drive would
// send on the wire.
//
// An index with entries beside sub-index 0 is a record or an array; sub-index
// 0 then holds the highest sub-index, and the object has a name of its own
// (NameObject). An index with sub-index 0 alone is a variable named by its entry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarvel::sim {

enum class Type { I8, I16, I32, U8, U16, U32, Text };
enum class Access { ReadOnly, WriteOnly, ReadWrite };

// Size of an integer type on the wire in bytes; 0 for Text (any length).
int TypeSize(Type type);
// Wraps `value` into the range of an integer type (two's complement, like the
// drive's own registers). Text returns the value unchanged.
int64_t Normalise(Type type, int64_t value);
// The data field of an integer value: its low TypeSize bytes, the rest zero.
uint32_t ToRaw(Type type, int64_t value);
// The value of the low TypeSize bytes of `raw`, sign-extended for signed types.
int64_t FromRaw(Type type, uint32_t raw);

// Packed object address as the host passes it: index * 256 + sub-index.
constexpr uint32_t Od(uint16_t index, uint8_t sub) { return uint32_t{index} << 8 | sub; }
constexpr uint16_t IndexOf(uint32_t od) { return static_cast<uint16_t>(od >> 8); }
constexpr uint8_t SubOf(uint32_t od) { return static_cast<uint8_t>(od); }

struct Entry {
    Type type = Type::U8;
    Access access = Access::ReadWrite;
    int64_t value = 0;  // integer types
    std::string text;   // Text: any bytes, zero bytes included
    const char* name = "";  // the parameter name, such as "Statusword"

    bool Readable() const { return access != Access::WriteOnly; }
    bool Writable() const { return access != Access::ReadOnly; }
};

class ObjectDictionary {
public:
    // Adds or replaces an entry; an integer default is normalised to its type.
    void Define(uint32_t od, Entry entry);

    Entry* Find(uint32_t od);
    const Entry* Find(uint32_t od) const;
    // True when any sub-index of `index` exists (tells "no object" from "no sub-index").
    bool HasIndex(uint16_t index) const;

    // The name of a record or array object as a whole ("Identity object").
    void NameObject(uint16_t index, const char* name);
    // That name; for a variable, the name of its entry; "" for an unknown index.
    const char* ObjectName(uint16_t index) const;

    // Direct access for the drive's own logic and for tests: no access rights,
    // no protocol. Setters return false when the object is absent or of the other kind.
    std::optional<int64_t> Int(uint32_t od) const;
    bool SetInt(uint32_t od, int64_t value);
    std::optional<std::string> Text(uint32_t od) const;
    bool SetText(uint32_t od, std::string text);

    const std::map<uint32_t, Entry>& Entries() const { return entries_; }

private:
    std::map<uint32_t, Entry> entries_;
    std::map<uint16_t, const char*> object_names_;
};

}  // namespace tarvel::sim
