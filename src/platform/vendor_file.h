// Writing a vendor library that this library carries to a file and loading it,
// so that no other program can plant or swap the file that gets loaded.
//
// A binding does it in two steps, which fail with different texts:
//   auto path = PlaceVendorFile(dir, "PCANBasic.dll", image);   // the write
//   auto lib = LoadVerifiedLibrary(*path, image);                // the load
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/dynamic_library.h"

namespace tarvel::platform {

// The folder inside `dir` for one carried image, named by the image's bytes
// (a 64-bit FNV-1a digest): programs that carry different files (two versions
// of a host, say) then never replace each other's file, which the other may
// have loaded; on Windows a loaded file cannot be replaced at all. The bytes
// are still checked at the load: the name only keeps images apart.
std::string CarriedImageDir(const std::string& dir, std::span<const uint8_t> image);

// Puts `image` into `dir` under `file_name` and returns the file's full path.
// - `dir` is made ready with EnsurePrivateDir (VendorFileDir() is the usual one);
// - a regular file of that name that already holds exactly `image` is used as
//   it is, not rewritten: another process may have it loaded (on Windows it
//   could not even be replaced then);
// - otherwise a new file is written beside it, created exclusively and without
//   following links, with permission bits 0644 on POSIX, and renamed into place.
Result<std::string> PlaceVendorFile(const std::string& dir, std::string_view file_name, std::span<const uint8_t> image);

// Loads the library file at `path` (a full path) after checking that it holds
// exactly `image`; a file with other bytes is refused with an error wrapping
// FileErrors().ContentMismatch. On POSIX the file must also belong to this
// process's effective user and be writable by nobody else, else the error
// wraps FileErrors().UnsafeFile. The check and the load see the very same file:
// on Linux the descriptor that was read is loaded (/proc/self/fd/N); on Windows
// the file is held open without write or delete sharing until it is loaded.
Result<DynamicLibrary> LoadVerifiedLibrary(const std::string& path, std::span<const uint8_t> image);

}  // namespace tarvel::platform
