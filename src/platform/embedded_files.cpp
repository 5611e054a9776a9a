/*
 * Looks up files by exact name in a table of byte ranges; the library's own table comes from
 * LibraryEmbeddedFiles.
 */
#include "platform/embedded_files.h"

#include "platform/file_errors.h"

namespace tarvel::platform {

Result<std::span<const uint8_t>> FindEmbeddedFile(std::span<const EmbeddedFile> table, std::string_view name) {
    for (const EmbeddedFile& file : table) {
        // The first match wins. The span points at the table's bytes without copying them, so it
        // is valid as long as they are.
        if (name == file.name) return std::span<const uint8_t>(file.data, file.size);
    }
    return Error::Wrap(std::string(name) + ": " + FileErrors().NotEmbedded.Message(), FileErrors().NotEmbedded);
}

Result<std::span<const uint8_t>> ReadEmbeddedFile(std::string_view name) {
    return FindEmbeddedFile(LibraryEmbeddedFiles(), name);
}

std::vector<std::string> EmbeddedFileNames() {
    std::vector<std::string> names;
    for (const EmbeddedFile& file : LibraryEmbeddedFiles()) names.emplace_back(file.name);
    return names;
}

}  // namespace tarvel::platform
