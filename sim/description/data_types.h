// The bridge between the simulator's entries (object_dictionary.h) and a
// device description (eds/): the CiA 301 data type of each simulator type and
// back, and a description's values as the bytes the drive holds and back.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "eds/data_type.h"
#include "eds/value.h"
#include "object_dictionary.h"

namespace tarvel::sim::description {

// The simulator type that holds values of `type`; a type of a manufacturer or
// profile that the drive does not know is served as a DOMAIN (its bytes).
Type SimType(const eds::DataType& type);
// The CiA 301 data type of a simulator type.
eds::DataType EdsType(Type type);

// A description's value as the drive holds it: the bits of a number, the bytes
// of a string or domain (a UNICODE_STRING as UTF-16LE, as the bus carries it).
// A value the file keeps as text only (an opaque type, a DOMAIN that is not
// hexadecimal) is the empty domain.
struct Held {
    int64_t bits = 0;
    std::string bytes;
};
Held HeldValue(Type type, const eds::Value& value);

// The value of an entry as a description writes it.
Result<eds::Value> DescribedValue(Type type, int64_t bits, const std::string& bytes);

}  // namespace tarvel::sim::description
