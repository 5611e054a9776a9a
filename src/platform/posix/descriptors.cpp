/*
 * Opens files and pipes so that their descriptors stay clear of 0, 1 and 2, and reads short text
 * files through them. Both openers pass what the kernel returns through AboveStandardStreams,
 * which also hands failures on with errno intact.
 */
#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvel::platform::posix {

namespace {
// Longer than any sysfs attribute the listings read.
constexpr size_t kMaxLine = 4096;
}  // namespace

int AboveStandardStreams(int fd) {
    if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
    // Takes the lowest free number from 3 up: with 3 and 4 in use, a descriptor 1 becomes 5.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    const int err = errno;
    ::close(fd);
    // The close may overwrite errno, and callers need the reason the duplication failed.
    errno = err;
    return moved;
}

int OpenDescriptor(const char* path, int flags) { return AboveStandardStreams(::open(path, flags | O_CLOEXEC)); }

bool OpenPipe(int fds[2], int flags) {
    int ends[2];
    if (::pipe2(ends, flags | O_CLOEXEC) != 0) return false;
    // Both are moved before either is checked, so that a failure closes both.
    const int read_end = AboveStandardStreams(ends[0]);
    const int write_end = AboveStandardStreams(ends[1]);
    if (read_end < 0 || write_end < 0) {
        const int err = errno;
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
        errno = err;
        return false;
    }
    // The caller's array is written only on success.
    fds[0] = read_end;
    fds[1] = write_end;
    return true;
}

std::string ReadFirstLine(const std::string& path) {
    const int fd = OpenDescriptor(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::string text(kMaxLine, '\0');
    ssize_t n;
    do {
        n = ::read(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Without a newline, find gives npos and the whole text is kept; "ABC \r\n" ends up as "ABC".
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace tarvel::platform::posix
