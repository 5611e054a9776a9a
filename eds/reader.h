// Reading an EDS or DCF file (CiA 306) into a Description.
//
// The reader takes what CiA 306 allows: [FileInfo], [DeviceInfo],
// [DeviceComissioning], [DummyUsage], [Comments], the object lists
// [MandatoryObjects], [OptionalObjects] and [ManufacturerObjects], objects
// [XXXX] and sub-objects [XXXXsubY] (hexadecimal, any case), and objects
// whose sub-objects are given compactly (CompactSubObj, with their names in
// [XXXXName] and, in a DCF, their values in [XXXXValue]). Other sections
// ([Tools], [DynamicChannels], ...) and keys it does not know are passed
// over.
//
// A fault ends the read with one error that names the line and what is
// wrong, e.g. "line 42: [6041] DataType: 0x0E is not a known data type";
// nothing of the file is returned then. What a careful author would mend
// but that leaves the description whole (an object in no list, a SubNumber
// that differs from the sub-objects given, a manufacturer data type the
// file does not define) is a warning in Description::warnings.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "eds/description.h"
#include "eds/ini.h"

namespace tarvel::eds {

struct ReadLimits {
    IniLimits ini;
    size_t max_sub_objects = 100000;
};

// Reads the text of a file.
Result<Description> ReadText(std::string_view text, const ReadLimits& limits = {});

// Reads a file; its errors start with the path ("drive.eds: line 42: ...").
// A file larger than limits.ini.max_bytes is refused before it is read whole.
Result<Description> ReadFile(const std::string& path, const ReadLimits& limits = {});

}  // namespace tarvel::eds
