#include "platform/dynamic_library.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {
// A drive letter path ("C:\...") or a UNC path ("\\server\..."): nothing
// relative to the current directory.
bool IsFullPath(const std::string& path) {
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        return true;
    }
    return path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// The full path of a loaded module (nullptr: the host's executable).
std::wstring ModulePath(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring DirectoryOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring SystemDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return (n == 0 || n > MAX_PATH) ? std::wstring() : std::wstring(buffer, n);
}

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
}  // namespace

Result<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    if (!IsFullPath(path)) return Error::New("load library " + path + ": not a full path");
    // The search flags apply to this call only; SetDefaultDllDirectories would
    // change how the whole host process loads libraries.
    // The search flags want a path with backslashes.
    std::wstring wide = win32::Widen(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    HMODULE module =
        LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return Error::New("load library " + path + ": " + win32::SystemErrorText(GetLastError()));
    }
    return DynamicLibrary(static_cast<void*>(module));
}

std::string_view DynamicLibrary::InstalledName(const LibraryNames& names) { return names.windows; }

Result<DynamicLibrary> DynamicLibrary::LoadInstalled(const LibraryNames& names) {
    const std::wstring name = win32::Widen(names.windows);
    struct Place {
        DWORD flags;
        std::wstring dir;
        const char* what;
    };
    // Where the vendors' installers put them: PEAK's driver into the system
    // directory, applications ControlCAN.dll beside their executable. The
    // system directory stays searched for the library's own dependencies.
    const Place places[] = {
        {LOAD_LIBRARY_SEARCH_SYSTEM32, SystemDirectory(), "the system directory"},
        {LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, DirectoryOf(ModulePath(nullptr)),
         "the application's directory"},
    };
    std::string searched;
    for (const Place& place : places) {
        HMODULE module = LoadLibraryExW(name.c_str(), nullptr, place.flags);
        if (module != nullptr) return DynamicLibrary(static_cast<void*>(module));
        const DWORD code = GetLastError();
        const std::wstring file = place.dir + L"\\" + name;
        // There but not loadable (another architecture, a missing dependency): say so.
        if (!place.dir.empty() && FileExists(file)) {
            return Error::New("load library " + win32::Narrow(file) + ": " + win32::SystemErrorText(code));
        }
        searched += (searched.empty() ? "" : " or in ") + std::string(place.what) + " " + win32::Narrow(place.dir);
    }
    return Error::Wrap("no installed " + std::string(names.windows) + " was found in " + searched,
                       LibraryNotInstalled());
}

std::string DynamicLibrary::FilePath() const {
    if (handle_ == nullptr) return {};
    return win32::Narrow(ModulePath(static_cast<HMODULE>(handle_)));
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Unload() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

}  // namespace tarvel::platform
