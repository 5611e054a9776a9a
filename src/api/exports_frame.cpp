// The call-frame exports: releasing results and the last-error store.
#include <cstdlib>

#include "api/call_frame.h"
#include "tarvel/tarvel.h"

extern "C" {

TARVEL_API void free_string(char* str) { std::free(str); }

TARVEL_API int get_last_error_msg(char* buffer, int bufferLen) {
    return tarvel::api::Quietly(0, [&] { return tarvel::api::CopyLastError(buffer, bufferLen); });
}

TARVEL_API void clear_last_error(void) {
    tarvel::api::Quietly([] { tarvel::api::errorManager().ClearError(); });
}

}  // extern "C"
