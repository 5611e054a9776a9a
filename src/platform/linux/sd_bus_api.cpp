/*
 * Finds libsystemd at run time and fills a table of sd-bus function pointers from it. Candidate
 * paths are built first, the first existing file is loaded and bound, and the outcome is kept for
 * the whole process. Callers therefore share one table, or one error.
 */
#include "platform/linux/sd_bus_api.h"

#include <unistd.h>

#include <mutex>

#include "platform/dynamic_library.h"
#include "platform/linux/bluez_errors.h"

namespace tarvel::platform::bluez {

namespace {

constexpr char kLibrary[] = "libsystemd.so.0";

}  // namespace

std::vector<std::string> SystemLibsystemdFiles() {
    std::vector<std::string> dirs;
#ifdef TARVEL_LIBRARY_ARCHITECTURE
    // Debian's multiarch directories first.
    dirs.push_back(std::string("/usr/lib/") + TARVEL_LIBRARY_ARCHITECTURE);
    dirs.push_back(std::string("/lib/") + TARVEL_LIBRARY_ARCHITECTURE);
#endif
    for (const char* dir : {"/usr/lib64", "/lib64", "/usr/lib", "/lib"}) dirs.push_back(dir);
    std::vector<std::string> files;
    for (const std::string& dir : dirs) files.push_back(dir + "/" + kLibrary);
    return files;
}

Result<SdBusApi> LoadSdBus(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        // Only absence moves the search on: a file that exists but can't be loaded or lacks an
        // entry point ends it with an error.
        if (::access(file.c_str(), F_OK) != 0) continue;
        Result<DynamicLibrary> library = DynamicLibrary::Load(file);
        if (!library) return NotAvailable(library.error().Message());
        SdBusApi api;
        api.file = file;
// Expands once per listed entry point, so a name added to the list in the header is both declared
// and required here.
#define TARVEL_SD_BUS_BIND(name)                                          \
  api.name = reinterpret_cast<decltype(&::name)>(library->Symbol(#name)); \
  if (api.name == nullptr) return NotAvailable(file + " has no entry point " #name);
        TARVEL_SD_BUS_ENTRY_POINTS(TARVEL_SD_BUS_BIND)
#undef TARVEL_SD_BUS_BIND
        library->Release();
        return api;
    }
    std::string where;
    for (const std::string& file : files) where += (where.empty() ? "" : ", ") + file;
    return NotAvailable(std::string(kLibrary) + " (sd-bus) was not found (looked for " + where + ")");
}

Result<const SdBusApi*> ProcessSdBus() {
    static std::once_flag once;
    static Result<SdBusApi> loaded = Error::New("not loaded");
    // Concurrent first callers wait here until the load is done. A failure is kept too, so later
    // calls return the same error without searching again.
    std::call_once(once, [] { loaded = LoadSdBus(SystemLibsystemdFiles()); });
    if (!loaded) return loaded.error();
    // Points into the static result, so it stays valid after return and the caller must not free
    // it.
    return &*loaded;
}

}  // namespace tarvel::platform::bluez
