// The six integer data types of the drive's objects.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace tarvel::link::types {

// A data type is its name; only the six names below are known (exact match).
class DataType {
public:
    static constexpr const char* kInteger8 = "Integer8";
    static constexpr const char* kInteger16 = "Integer16";
    static constexpr const char* kInteger32 = "Integer32";
    static constexpr const char* kUnsigned8 = "Unsigned8";
    static constexpr const char* kUnsigned16 = "Unsigned16";
    static constexpr const char* kUnsigned32 = "Unsigned32";

    DataType() = default;
    explicit DataType(std::string name) : name_(std::move(name)) {}

    const std::string& String() const { return name_; }
    // Bytes ToInt expects: 2 for the 8- and 16-bit types, 4 for the 32-bit ones, 0 otherwise.
    int Size() const;
    // The write function code (SDO expedited download): 0x2F, 0x2B or 0x23; 0 for an unknown name.
    uint8_t GetFn() const;
    // Decodes the data bytes of a read answer (little-endian).
    Result<int64_t> ToInt(std::span<const uint8_t> bytes) const;
    // True for the six known names.
    bool IsValid() const;

    friend bool operator==(const DataType&, const DataType&) = default;

private:
    std::string name_;
};

}  // namespace tarvel::link::types
