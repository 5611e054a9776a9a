// The simulated drive's dictionary made from a device description (an EDS or
// a DCF, read by eds/): every entry of the file with its name, data type,
// access, value (the DCF's ParameterValue, else the DefaultValue, with
// $NODEID taken as the drive's node number) and limits; beside them the
// objects the simulation works with (SimulatedObjects()), from the built-in
// dictionary where the file has none of its own.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "eds/description.h"
#include "object_dictionary.h"

namespace tarvel::sim::description {

// Fails, naming the entry, when the file defines an object the simulation
// works with in a type other than the simulation's or with an access that
// does not allow its use (a statusword the host cannot read, a controlword it
// cannot write), or when the file has $NODEID values and `node` is no
// CANopen node-ID (1 .. 127).
Result<ObjectDictionary> DictionaryFromDescription(const eds::Description& description, uint8_t node);

}  // namespace tarvel::sim::description
