/*
 * Answers size, write code and integer value for a data type by comparing its stored name with the
 * known ones. Size() acts as the gate: ToInt and IsValid take a size of 0 to mean an unknown name.
 * GetFn looks in a table of its own, so a new type has to be added in both places.
 */
#include "link/types/datatype.h"

#include <map>

#include "driver/errors.h"

namespace tarvel::link::types {

namespace {
const std::map<std::string, uint8_t, std::less<>>& fnMap() {
    static const std::map<std::string, uint8_t, std::less<>> table{
        {DataType::kInteger8, 0x2F},  {DataType::kInteger16, 0x2B},  {DataType::kInteger32, 0x23},
        {DataType::kUnsigned8, 0x2F}, {DataType::kUnsigned16, 0x2B}, {DataType::kUnsigned32, 0x23},
    };
    return table;
}
}  // namespace

int DataType::Size() const {
    if (name_ == kInteger8 || name_ == kUnsigned8 || name_ == kInteger16 || name_ == kUnsigned16) return 2;
    if (name_ == kInteger32 || name_ == kUnsigned32) return 4;
    return 0;
}

uint8_t DataType::GetFn() const {
    auto it = fnMap().find(name_);
    return it == fnMap().end() ? 0 : it->second;
}

bool DataType::IsValid() const { return Size() != 0; }

Result<int64_t> DataType::ToInt(std::span<const uint8_t> bytes) const {
    const int size = Size();
    if (size == 0) return driver::Errors().InvalidDataType;
    // The exact length keeps bytes[0] below in range and the shift at 24 bits or less.
    if (bytes.size() != static_cast<size_t>(size)) return driver::Errors().InvalidDataLength;
    uint32_t raw = 0;
    for (size_t i = 0; i < bytes.size(); ++i) raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    // Only the first byte counts here: FF 00 gives -1.
    if (name_ == kInteger8) return static_cast<int64_t>(static_cast<int8_t>(bytes[0]));
    // Narrowing before widening restores the sign: FE FF collects to 0xFFFE, which becomes -2
    // rather than 65534.
    if (name_ == kInteger16) return static_cast<int64_t>(static_cast<int16_t>(raw));
    if (name_ == kInteger32) return static_cast<int64_t>(static_cast<int32_t>(raw));
    // Unsigned8 keeps the whole two-byte number, as the drive protocol defines it.
    return static_cast<int64_t>(raw);
}

}  // namespace tarvel::link::types
