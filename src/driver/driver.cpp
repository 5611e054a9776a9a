/*
 * Returns one shared end-of-stream error, created on the first call.
 */
#include "driver/driver.h"

namespace tarvel::driver {

const Error& EndOfStream() {
    static const Error eof = Error::New("EOF");
    return eof;
}

}  // namespace tarvel::driver
