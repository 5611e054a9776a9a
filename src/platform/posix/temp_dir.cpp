#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_errors.h"

namespace tarvel::platform {

namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

Error Unsafe(const std::string& dir, const std::string& why) {
    return Error::Wrap(FileErrors().UnsafeDirectory.Message() + ": " + dir + " " + why, FileErrors().UnsafeDirectory);
}

// The directory that holds `dir`: whoever may rename or remove entries there
// could take the private directory away and put another in its place. It must
// be ours or root's, and sticky when others may write to it (as /tmp is).
Error CheckParent(const std::string& dir) {
    std::string parent = dir;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.find_last_of('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat st {};
    // Anything but a directory there is left for mkdir to report in its words.
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return Unsafe(dir, "is in " + parent + ", which is owned by uid " + std::to_string(st.st_uid) +
                               ", neither by uid " + std::to_string(geteuid()) + " nor by root");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return Unsafe(dir, "is in " + parent + ", which other users may write to and which is not sticky (mode " +
                               OctalMode(st.st_mode) + ")");
    }
    return {};
}

}  // namespace

Result<std::string> UserTempDir() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env != nullptr && env[0] == '/') ? env : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

Result<std::string> VendorFileDir() {
    auto base = UserTempDir();
    if (!base.ok()) return base.error();
    return JoinPath(*base, "tarvel-" + std::to_string(geteuid()));
}

Error EnsurePrivateDir(const std::string& dir) {
    if (Error err = CheckParent(dir)) return err;
    if (mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the owner needs all three.
        if (chmod(dir.c_str(), 0700) != 0) {
            return Error::New("create private directory " + dir + ": " + std::strerror(errno));
        }
    } else if (errno != EEXIST) {
        return Error::New("create private directory " + dir + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return Error::New("check directory " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Unsafe(dir, "is not a directory");
    if (st.st_uid != geteuid()) {
        return Unsafe(dir,
                      "is owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(geteuid()));
    }
    if ((st.st_mode & 077) != 0) return Unsafe(dir, "is open to other users (mode " + OctalMode(st.st_mode) + ")");
    return {};
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace tarvel::platform
