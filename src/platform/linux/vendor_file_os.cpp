#include "platform/posix/descriptors.h"
#include "platform/vendor_file_os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_errors.h"

namespace tarvel::platform {

namespace {

Error SystemError(const std::string& what, const std::string& path, int code) {
    return Error::New(what + " " + path + ": " + std::strerror(code));
}

// Writes everything, going on after partial writes and interruptions.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Result<std::vector<uint8_t>> ReadWhole(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return SystemError("read", path, errno);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    off_t offset = 0;
    for (;;) {
        // pread: the descriptor's own position does not matter, so reading twice gives the same.
        ssize_t n = pread(fd, chunk, sizeof chunk, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError("read", path, errno);
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
        offset += n;
    }
}

}  // namespace

namespace os {

Result<std::optional<std::vector<uint8_t>>> ReadOwnRegularFile(const std::string& path) {
    int fd = posix::OpenDescriptor(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Absent, or a link at that name: either way a new file takes the name.
        if (errno == ENOENT || errno == ELOOP) return std::optional<std::vector<uint8_t>>{};
        return SystemError("open", path, errno);
    }
    struct stat st {};
    Result<std::optional<std::vector<uint8_t>>> result = std::optional<std::vector<uint8_t>>{};
    if (fstat(fd, &st) != 0) {
        result = SystemError("check", path, errno);
    } else if (S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        auto bytes = ReadWhole(fd, path);
        if (bytes.ok()) {
            result = std::optional<std::vector<uint8_t>>(std::move(bytes.value()));
        } else {
            result = bytes.error();
        }
    }
    close(fd);
    return result;
}

CreateOutcome CreateNewFile(const std::string& path, std::span<const uint8_t> bytes) {
    int fd =
        posix::AboveStandardStreams(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd < 0) {
        int code = errno;
        if (code == EEXIST) return {Error(), true};
        return {SystemError("create", path, code), false};
    }
    // The umask must not change what the file shows: 0644 as for any library.
    int code = 0;
    if (fchmod(fd, 0644) != 0) {
        code = errno;
    } else if (!WriteAll(fd, bytes)) {
        code = errno != 0 ? errno : EIO;
    }
    if (close(fd) != 0 && code == 0) code = errno;
    if (code != 0) {
        unlink(path.c_str());
        return {SystemError("write", path, code), false};
    }
    return {};
}

Error RenameOver(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) return SystemError("rename " + from + " to", to, errno);
    return {};
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

}  // namespace os

Result<HeldFile> HeldFile::Open(const std::string& path) {
    int fd = posix::OpenDescriptor(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return SystemError("open", path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int code = errno;
        close(fd);
        return SystemError("check", path, code);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Error::New("open " + path + ": not a regular file");
    }
    // Code that someone else owns, or may write to, could be changed under us.
    if (st.st_uid != geteuid()) {
        close(fd);
        return Error::Wrap(path + ": " + FileErrors().UnsafeFile.Message() + " (owned by uid " +
                               std::to_string(st.st_uid) + ", not by uid " + std::to_string(geteuid()) + ")",
                           FileErrors().UnsafeFile);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error::Wrap(path + ": " + FileErrors().UnsafeFile.Message() + " (mode " + mode + ")",
                           FileErrors().UnsafeFile);
    }
    return HeldFile(fd, path);
}

HeldFile::~HeldFile() {
    if (handle_ != kNone) close(static_cast<int>(handle_));
}

Result<std::vector<uint8_t>> HeldFile::ReadAll() { return ReadWhole(static_cast<int>(handle_), path_); }

Result<DynamicLibrary> HeldFile::Load() && {
    // Loading through the descriptor loads the very file that was read, even
    // if the name was given to another file since. Without /proc (other POSIX
    // systems) the path is loaded; the private directory keeps it ours.
    std::string fd_path = "/proc/self/fd/" + std::to_string(handle_);
    const bool through_fd = access(fd_path.c_str(), F_OK) == 0;
    const std::string& target = through_fd ? fd_path : path_;
    dlerror();
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return Error::New("load library " + path_ + ": " + (why ? why : "unknown error"));
    }
    if (!through_fd) return DynamicLibrary(handle);
    // The loader knows the library by the name /proc/self/fd/N and would hand
    // it out again for that name; the descriptor stays open with the library
    // so that no other file can get the name meanwhile.
    intptr_t pinned = handle_;
    handle_ = kNone;
    return DynamicLibrary(handle, pinned);
}

}  // namespace tarvel::platform
