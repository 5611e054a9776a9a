#include "platform/temp_dir.h"

#include <windows.h>

#include "platform/file_errors.h"
#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {

// The directory entry itself, not where it leads: some systems report the
// attributes of a link's target by name, but not through a handle to the link.
bool OpensAsReparsePoint(const std::wstring& dir) {
    HANDLE handle =
        CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool reparse =
        GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    CloseHandle(handle);
    return reparse;
}

}  // namespace

Result<std::string> UserTempDir() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1) {
        return Error::New("find the temporary directory: " + win32::SystemErrorText(GetLastError()));
    }
    std::string dir = win32::Narrow(std::wstring_view(buffer, n));
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

// The user's temporary directory belongs to that user alone on Windows.
Result<std::string> VendorFileDir() { return UserTempDir(); }

Error EnsurePrivateDir(const std::string& dir) {
    std::wstring wide = win32::Widen(dir);
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) {
            return Error::New("create directory " + dir + ": " + win32::SystemErrorText(code));
        }
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Error::New("check directory " + dir + ": " + win32::SystemErrorText(GetLastError()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Error::New("check directory " + dir + ": not a directory");
    // A junction or a directory link leads elsewhere, to a place whose owner
    // this check never sees.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || OpensAsReparsePoint(wide)) {
        return Error::Wrap(
            FileErrors().UnsafeDirectory.Message() + ": " + dir + " is a reparse point (a junction or a link)",
            FileErrors().UnsafeDirectory);
    }
    return {};
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    path += name;
    return path;
}

}  // namespace tarvel::platform
