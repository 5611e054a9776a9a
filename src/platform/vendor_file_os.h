// The file operations beneath vendor_file.cpp, one implementation per OS
// (linux/vendor_file_os.cpp, win32/vendor_file_os.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/dynamic_library.h"

namespace tarvel::platform {

namespace os {

// The bytes of the file at `path` when it is a regular file reached without
// following a link (and, on POSIX, owned by this user); nullopt when there is
// no such file or the name holds something else, which is then to be replaced.
Result<std::optional<std::vector<uint8_t>>> ReadOwnRegularFile(const std::string& path);

struct CreateOutcome {
    Error error;
    bool name_taken = false;  // the name existed already (in any form); try another
};
// Creates `path` as a new file (never opening an existing one, never following
// a link), permission bits 0644 on POSIX, and writes `bytes` to it. A file it
// created is removed again when writing fails.
CreateOutcome CreateNewFile(const std::string& path, std::span<const uint8_t> bytes);

// Renames `from` to `to`, replacing what `to` names.
Error RenameOver(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);
uint64_t ProcessId();

}  // namespace os

// One file held open, so that what is read from it is what gets loaded.
class HeldFile {
public:
    static Result<HeldFile> Open(const std::string& path);
    HeldFile(HeldFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
        other.handle_ = kNone;
    }
    HeldFile& operator=(HeldFile&&) = delete;
    HeldFile(const HeldFile&) = delete;
    ~HeldFile();

    // The whole content, read through the held handle.
    Result<std::vector<uint8_t>> ReadAll();
    // Loads the held file as a library.
    Result<DynamicLibrary> Load() &&;

private:
    static constexpr intptr_t kNone = -1;
    HeldFile(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    intptr_t handle_ = kNone;  // descriptor or HANDLE
    std::string path_;
};

}  // namespace tarvel::platform
