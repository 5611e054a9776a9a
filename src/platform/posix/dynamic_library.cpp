#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tarvel::platform {

namespace {

std::string LinkerError() {
    const char* why = dlerror();
    return why ? why : "unknown error";
}

}  // namespace

Result<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    // A name without a slash would make dlopen search LD_LIBRARY_PATH and the
    // system directories; only the named file may be loaded.
    if (path.empty() || path.front() != '/') {
        return Error::New("load library " + path + ": not a full path");
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Error::New("load library " + path + ": " + LinkerError());
    return DynamicLibrary(handle);
}

std::string_view DynamicLibrary::InstalledName(const LibraryNames& names) { return names.posix; }

Result<DynamicLibrary> DynamicLibrary::LoadInstalled(const LibraryNames& names) {
    const std::string name(names.posix);
    // A bare name: the dynamic linker searches for it as for any library.
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return DynamicLibrary(handle);
    const std::string why = LinkerError();
    // glibc's words for "no file of that name anywhere it looked"; the same
    // words about another name mean a library it needs is missing.
    if (why.rfind(name + ": cannot open shared object file", 0) == 0) {
        return Error::Wrap("no installed " + name +
                               " was found by the dynamic linker's search (LD_LIBRARY_PATH, /etc/ld.so.cache, "
                               "/lib, /usr/lib)",
                           LibraryNotInstalled());
    }
    return Error::New("load library " + name + ": " + why);
}

std::string DynamicLibrary::FilePath() const {
    if (handle_ == nullptr) return {};
    struct link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    // The linker's name may be relative (a relative LD_LIBRARY_PATH entry) or
    // a link (libx.so -> libx.so.1.2; /proc/self/fd/N): name the file itself.
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved) != nullptr) return resolved;
    return map->l_name;
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void DynamicLibrary::Unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    if (pinned_file_ != kNoFile) {
        close(static_cast<int>(pinned_file_));
        pinned_file_ = kNoFile;
    }
}

}  // namespace tarvel::platform
