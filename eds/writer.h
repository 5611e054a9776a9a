// Writing a description as an EDS (the device's description, for a
// simulator's or a tool's use) or as a DCF (the same with each object's
// ParameterValue and [DeviceComissioning]: a parameter backup).
//
// The file has [FileInfo] as the description holds it (EDSVersion=4.0 added
// when absent), [DeviceInfo], [DummyUsage], [Comments], then each object list
// followed by its objects in index order: [MandatoryObjects] 0x1000, 0x1001
// and 0x1018; [ManufacturerObjects] 0x2000..0x5FFF; [OptionalObjects] the
// rest. Every sub-object has a section of its own (compact objects are
// written out), and lines end with CR LF. What ReadText() reads back is the
// same description, warnings aside.
#pragma once

#include <string>

#include "base/result.h"
#include "eds/description.h"

namespace tarvel::eds {

// Both fail, naming the object and key, when a text cannot stand in a file
// as it is: a line break or other control character, blanks at its start or
// end (a reader drops them), a ';' after a blank (a reader takes it for a
// comment), or bytes that are not UTF-8.
Result<std::string> WriteEds(const Description& description);
Result<std::string> WriteDcf(const Description& description);

// Why `text` cannot be a value in a description file, or empty when it can.
std::string WhyNotWritable(std::string_view text);

}  // namespace tarvel::eds
