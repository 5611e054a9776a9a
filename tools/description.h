// The drive's description in this run: the EDS or DCF that --eds names,
// else the built-in simulated drive's (data/tarvel-sim-drive.eds, carried
// inside the tool), so that objects have names out of the box. Every
// object a command line names is looked up in it before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "eds/description.h"

namespace tarvel::tool {

// Reads `path` as the run's description; false with `error` ("drive.eds:
// line 12: ...") when it cannot be read, and the description stays as it was.
bool UseDescription(const std::string& path, std::string& error);
// The run's description: the one UseDescription read, else the built-in.
const eds::Description& RunDescription();
// What to call it in a message: "drive.eds", or "the built-in drive's EDS".
const std::string& DescriptionName();

// An object as a command line names it: by an address ("0x6041:00",
// "0x604100", or "0x6041" for sub-index 0 of a VAR) or by a name of the
// description ("Statusword", "Identity object.Vendor-ID").
struct ObjectWord {
    uint32_t od = 0;                 // index * 256 + sub-index
    std::optional<eds::Entry> entry;  // where the description has it
};

// Finds what `word` names. With `typed` the caller gives the data type
// itself, so an address the description lacks is taken as it is; without,
// the description must have it. An empty result with `error` set otherwise.
std::optional<ObjectWord> FindObject(const std::string& word, bool typed, std::string& error);
// Whether `word` is written as an address at all (whether or not it is valid).
bool LooksLikeAddress(const std::string& word);

// "0x6041:00 Statusword".
std::string EntryLabel(const eds::Entry& entry);
// The unit CiA 301 or CiA 402 fixes for an object ("ms" for the heartbeat
// time 0x1017), or empty where the object's unit is the device's own.
const char* UnitOf(uint32_t od);

}  // namespace tarvel::tool
