// The library's result texts, taken over by the tool.
#pragma once

#include "json/envelope.h"

namespace tarvel::tool {

// Takes a result text of the library: parses it and hands it to free_string.
Envelope TakeResult(char* result);

}  // namespace tarvel::tool
