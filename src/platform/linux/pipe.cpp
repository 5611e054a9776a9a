// OpenPipe of descriptors.h: pipe2(2), which sets close-on-exec together with
// making the pipe, is Linux's (and not every POSIX system's).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/descriptors.h"

namespace tarvel::platform::posix {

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
