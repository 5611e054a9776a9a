/*
 * Builds the shared error values once, on first use, and returns the same object each time, which
 * comparison by identity needs.
 */
#include "platform/file_errors.h"

namespace tarvel::platform {

const FileErrorValues& FileErrors() {
    // Filled by position: keep the order of the struct's fields.
    static const FileErrorValues errors{
        Error::New("directory is not private to this user"),
        Error::New("file does not hold the expected bytes"),
        Error::New("file is not embedded in this build"),
        Error::New("file is not private to this user"),
    };
    return errors;
}

}  // namespace tarvel::platform
