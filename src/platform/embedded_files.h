// Files carried inside the library, read by name ("dll/PCANBasic.dll").
//
// Which files a build carries is decided by CMake (cmake/EmbedFiles.cmake):
// the product library carries the vendor files named at configure time, the
// test and demo variant the simulated vendor libraries. The bytes are put into
// the binary at build time and stay valid for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvel::platform {

struct EmbeddedFile {
    const char* name;
    const uint8_t* data;
    size_t size;
};

// The file `name` carried by this library. When it carries none of that name
// the error wraps FileErrors().NotEmbedded and names the file.
Result<std::span<const uint8_t>> ReadEmbeddedFile(std::string_view name);

// The names of the files this library carries, in the order they were given.
std::vector<std::string> EmbeddedFileNames();

// The lookup behind ReadEmbeddedFile, over any table.
Result<std::span<const uint8_t>> FindEmbeddedFile(std::span<const EmbeddedFile> table, std::string_view name);

// This library's table, defined by the file CMake generates for the variant.
std::span<const EmbeddedFile> LibraryEmbeddedFiles();

}  // namespace tarvel::platform
