#include "envelope.h"

#include "tarvel/tarvel.h"

namespace tarvel::tool {

Envelope TakeResult(char* result) {
    if (result == nullptr) {
        Envelope env;
        env.error = "the library returned no result";
        return env;
    }
    // The copy comes first: after free_string the pointer is dead, for the caller as well.
    std::string text(result);
    free_string(result);
    return ParseEnvelope(text);
}

}  // namespace tarvel::tool
