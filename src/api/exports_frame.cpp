// The call-frame exports: releasing results and the last-error store.
#include <cstdlib>

#include "api/error_store.h"
#include "tarvel/tarvel.h"

extern "C" {

TARVEL_API void free_string(char* str) { std::free(str); }

TARVEL_API int get_last_error_msg(char* buffer, int bufferLen) {
    try {
        return tarvel::api::CopyLastError(buffer, bufferLen);
    } catch (...) {
        return 0;
    }
}

TARVEL_API void clear_last_error(void) {
    try {
        tarvel::api::errorManager().ClearError();
    } catch (...) {
    }
}

}  // extern "C"
