/*
 * Reads, creates, replaces and deletes files named by UTF-8 paths, and pins a library file from
 * its check to its load. Paths are widened before each wide call, and failures come back as an
 * Error carrying the system's text. Both readers open a link itself instead of its target, then
 * ask IsPlainFile about the handle before ReadWhole takes the bytes. A HeldFile keeps its handle
 * for its lifetime, so a caller can examine ReadAll's bytes first and call Load last, as that
 * consumes the object.
 */
#include "platform/vendor_file_os.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {

Error SystemError(const std::string& what, const std::string& path, DWORD code) {
    return Error::New(what + " " + path + ": " + win32::SystemErrorText(code));
}

// Asks the open handle, not the path, so the answer holds for the object that is then read even if
// the name is repointed meanwhile. A failed query counts as not plain.
bool IsPlainFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

Result<std::vector<uint8_t>> ReadWhole(HANDLE file, const std::string& path) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return SystemError("read", path, GetLastError());
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    uint8_t chunk[65536];
    uint64_t offset = 0;
    for (;;) {
        // Each read names its offset, so the handle's position does not matter.
        OVERLAPPED at{};
        // The 64-bit offset is split in two halves: at 4 GiB, 0x100000000, Offset is 0 and
        // OffsetHigh is 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &n, &at)) {
            DWORD code = GetLastError();
            // With an OVERLAPPED given, a synchronous read at the end of the file fails with this
            // code instead of succeeding with zero bytes, so it is the normal end.
            if (code == ERROR_HANDLE_EOF) return bytes;
            return SystemError("read", path, code);
        }
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
        offset += n;
    }
}

}  // namespace

namespace os {

// A missing file and a link both give an empty optional, while an existing file of no bytes gives
// an optional holding an empty vector.
Result<std::optional<std::vector<uint8_t>>> ReadOwnRegularFile(const std::string& path) {
    HANDLE file =
        CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::vector<uint8_t>>{};
        return SystemError("open", path, code);
    }
    Result<std::optional<std::vector<uint8_t>>> result = std::optional<std::vector<uint8_t>>{};
    if (IsPlainFile(file)) {
        auto bytes = ReadWhole(file, path);
        if (bytes.ok()) {
            result = std::optional<std::vector<uint8_t>>(std::move(bytes.value()));
        } else {
            result = bytes.error();
        }
    }
    CloseHandle(file);
    return result;
}

// The flag is true just when the name is already taken, which lets a caller tell that from a real
// failure.
CreateOutcome CreateNewFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::wstring wide = win32::Widen(path);
    // CREATE_NEW never opens what exists under that name, a link included.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return {Error(), true};
        return {SystemError("create", path, code), false};
    }
    DWORD code = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        // At most 1 MiB goes per call, which fits a DWORD: 2.5 MiB is written as 1, 1 and 0.5.
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, want, &n, nullptr) || n == 0) {
            code = GetLastError();
            if (code == 0) code = ERROR_WRITE_FAULT;
            break;
        }
        done += n;
    }
    if (!CloseHandle(file) && code == 0) code = GetLastError();
    if (code != 0) {
        // The handle is closed by now; it shared nothing, so deleting earlier would have failed
        // and left a partial file.
        DeleteFileW(wide.c_str());
        return {SystemError("write", path, code), false};
    }
    return {};
}

// Copying is not allowed for in the flags, so a move to another volume fails instead of becoming a
// non-atomic copy.
Error RenameOver(const std::string& from, const std::string& to) {
    if (!MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return SystemError("rename " + from + " to", to, GetLastError());
    }
    return {};
}

void RemoveFile(const std::string& path) { DeleteFileW(win32::Widen(path).c_str()); }

uint64_t ProcessId() { return GetCurrentProcessId(); }

}  // namespace os

Result<HeldFile> HeldFile::Open(const std::string& path) {
    // Read sharing only: while this handle is open nobody can write, rename or
    // delete the file, so what is read is what LoadLibraryEx maps.
    HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemError("open", path, GetLastError());
    if (!IsPlainFile(file)) {
        CloseHandle(file);
        return Error::New("open " + path + ": not a regular file");
    }
    return HeldFile(reinterpret_cast<intptr_t>(file), path);
}

HeldFile::~HeldFile() {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::vector<uint8_t>> HeldFile::ReadAll() { return ReadWhole(reinterpret_cast<HANDLE>(handle_), path_); }

Result<DynamicLibrary> HeldFile::Load() && {
    // The handle stays open until the library is mapped (the destructor runs after).
    return DynamicLibrary::Load(path_);
}

}  // namespace tarvel::platform
