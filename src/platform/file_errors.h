// Error values of the platform's file handling, compared by identity with Is().
#pragma once

#include "base/error.h"

namespace tarvel::platform {

struct FileErrorValues {
    Error UnsafeDirectory;  // "directory is not private to this user"
    Error ContentMismatch;  // "file does not hold the expected bytes"
    Error NotEmbedded;      // "file is not embedded in this build"
    Error UnsafeFile;       // "file is not private to this user"
};

const FileErrorValues& FileErrors();

}  // namespace tarvel::platform
