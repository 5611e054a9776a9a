// Error values of the platform's file handling, compared by identity with Is().
#pragma once

#include "base/error.h"
#include "base/error_registry.h"

namespace tarvel::platform {

struct FileErrorValues : ErrorRegistry<FileErrorValues> {
    using ErrorRegistry::ErrorRegistry;
    Error UnsafeDirectory = Error::New("directory is not private to this user");
    Error ContentMismatch = Error::New("file does not hold the expected bytes");
    Error NotEmbedded = Error::New("file is not embedded in this build");
    Error UnsafeFile = Error::New("file is not private to this user");
};

const FileErrorValues& FileErrors();

}  // namespace tarvel::platform
