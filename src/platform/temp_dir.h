// The user's temporary directory, and the private directory inside it where
// this library writes the vendor libraries it carries.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarvel::platform {

// The user's temporary directory as the system reports it: on POSIX $TMPDIR
// when it names a full path, else /tmp; on Windows GetTempPath (per user).
Result<std::string> UserTempDir();

// Where vendor files are written. POSIX: "tarvel-<euid>" inside UserTempDir(),
// because /tmp is shared by all users and another user could plant or swap a
// file there. Windows: UserTempDir() itself, which belongs to the user alone.
// Only the path is computed; EnsurePrivateDir makes it ready.
Result<std::string> VendorFileDir();

// Makes `dir` ready to hold files that will be loaded as code. POSIX: the
// directory that holds it must belong to this process's effective user or to
// root, and be sticky when group or others may write to it (else another user
// could rename `dir` away and put their own in its place); `dir` is created
// with mode 0700 when absent; an existing one must be a real directory (not a
// link), owned by this process's effective user and without any group or
// other permission bits. Windows: creates it when absent; it must be a
// directory and not a reparse point (a junction or a link). Each refusal
// wraps FileErrors().UnsafeDirectory.
Error EnsurePrivateDir(const std::string& dir);

// `dir` and `name` joined with the system's separator.
std::string JoinPath(const std::string& dir, std::string_view name);

}  // namespace tarvel::platform
