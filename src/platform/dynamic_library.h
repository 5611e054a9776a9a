// A dynamic library loaded from one file, and its entry points looked up by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarvel::platform {

// The names a library is installed under on each system.
struct LibraryNames {
    std::string_view windows;  // "PCANBasic.dll"
    std::string_view posix;    // "libpcanbasic.so"
};

// What LoadInstalled's error wraps when no such library is installed; other
// errors mean one was found and did not load.
inline const Error& LibraryNotInstalled() {
    static const Error err = Error::New("library is not installed");
    return err;
}

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_), pinned_file_(other.pinned_file_) {
        other.handle_ = nullptr;
        other.pinned_file_ = kNoFile;
    }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            Unload();
            handle_ = other.handle_;
            pinned_file_ = other.pinned_file_;
            other.handle_ = nullptr;
            other.pinned_file_ = kNoFile;
        }
        return *this;
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Unloads the library unless Release() was called.
    ~DynamicLibrary() { Unload(); }

    // Loads the file at `path`, which must be a full path: no search path is
    // consulted for it. On Windows its own dependencies are looked for only
    // beside it and in the system directory (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
    // LOAD_LIBRARY_SEARCH_SYSTEM32, for this call only).
    static Result<DynamicLibrary> Load(const std::string& path);

    // Loads the library installed on this system under its name, from the
    // system's own places only. Windows: `names.windows` from the system
    // directory (LOAD_LIBRARY_SEARCH_SYSTEM32), then from the directory of the
    // host's executable (LOAD_LIBRARY_SEARCH_APPLICATION_DIR); never the
    // current directory or PATH. POSIX: `names.posix` through the dynamic
    // linker's normal search (LD_LIBRARY_PATH, its cache, the system library
    // directories). When none is found the error wraps LibraryNotInstalled()
    // and names what was looked for and where.
    static Result<DynamicLibrary> LoadInstalled(const LibraryNames& names);

    // The name LoadInstalled looks for on this system.
    static std::string_view InstalledName(const LibraryNames& names);

    // The full path of the loaded file; empty when nothing is loaded.
    std::string FilePath() const;

    // The entry point `name`, or nullptr when the library has none (or nothing is loaded).
    void* Symbol(const char* name) const;

    bool loaded() const { return handle_ != nullptr; }

    // Unloads now; afterwards nothing is loaded. Pointers taken from Symbol() become invalid.
    void Unload();

    // Keeps the library loaded until the process ends and leaves this object empty.
    // Entry points taken before stay valid.
    void Release() {
        handle_ = nullptr;
        pinned_file_ = kNoFile;
    }

private:
    friend class HeldFile;
    static constexpr intptr_t kNoFile = -1;
    explicit DynamicLibrary(void* handle, intptr_t pinned_file = kNoFile)
        : handle_(handle), pinned_file_(pinned_file) {}

    void* handle_ = nullptr;  // dlopen handle or HMODULE
    // A file the library was loaded through, open for as long as the library
    // is loaded (Linux: the descriptor behind /proc/self/fd/N; while it stays
    // open no other file can get that name, which the loader matches on).
    intptr_t pinned_file_ = kNoFile;
};

}  // namespace tarvel::platform
