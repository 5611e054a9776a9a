#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvel::platform::posix {

int AboveStandardStreams(int fd) {
    if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    const int err = errno;
    ::close(fd);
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
    fds[0] = read_end;
    fds[1] = write_end;
    return true;
}

}  // namespace tarvel::platform::posix
