#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

namespace tarvel::platform {

Result<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    // A name without a slash would make dlopen search LD_LIBRARY_PATH and the
    // system directories; only the named file may be loaded.
    if (path.empty() || path.front() != '/') {
        return Error::New("load library " + path + ": not a full path");
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return Error::New("load library " + path + ": " + (why ? why : "unknown error"));
    }
    return DynamicLibrary(handle);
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
