// The simulated drive's dictionary as a device description (eds/), which the
// writer of eds/ turns into an EDS file: what tarvel-drive-sim --write-eds
// writes, and what data/tarvel-sim-drive.eds holds for the built-in drive.
#pragma once

#include <string>

#include "base/result.h"
#include "eds/description.h"
#include "object_dictionary.h"

namespace tarvel::sim::description {

// The objects of a dictionary, given as it is at node 1 and at node 2: a value
// that follows the node number (the serial number of the built-in drive) is
// described as "$NODEID" plus what it holds beyond the node number.
Result<eds::Description> Describe(const ObjectDictionary& at_node_1, const ObjectDictionary& at_node_2);

// The built-in drive (PowerOnDictionary): its objects, its identity in
// [DeviceInfo] and the bit rates of the host library's CAN links.
Result<eds::Description> BuiltInDescription();

// Writes BuiltInDescription() as an EDS to `path` (tarvel-drive-sim --write-eds).
Error WriteBuiltInEds(const std::string& path);

// The file name data/ keeps it under.
inline constexpr const char* kBuiltInFileName = "tarvel-sim-drive.eds";

}  // namespace tarvel::sim::description
