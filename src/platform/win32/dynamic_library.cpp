#include "platform/dynamic_library.h"

#include <windows.h>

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
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return Error::New("load library " + path + ": " + win32::SystemErrorText(GetLastError()));
    }
    return DynamicLibrary(static_cast<void*>(module));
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
