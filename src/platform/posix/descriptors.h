// Descriptors the library opens: close-on-exec, so that no child of the host
// inherits a port, and never 0, 1 or 2. A host started with a standard
// stream closed (a service, a GUI program) would otherwise find the
// library's port behind it, and whatever it or the logger writes to standard
// error would go down the serial line to the drive.
#pragma once

#include <string>

namespace tarvel::platform::posix {

// The lowest descriptor the library keeps.
inline constexpr int kFirstOwnDescriptor = 3;

// `fd` itself when it is kFirstOwnDescriptor or above; otherwise a
// close-on-exec duplicate at or above it, and `fd` is closed. -1 with errno
// set when no duplicate can be made (`fd` is closed then too).
int AboveStandardStreams(int fd);

// open(2) with O_CLOEXEC added, the result kept above the standard streams.
// -1 with errno set on failure.
int OpenDescriptor(const char* path, int flags);

// pipe2(2) with O_CLOEXEC added (and `flags`), both ends kept above the
// standard streams. False with errno set on failure, nothing left open.
bool OpenPipe(int fds[2], int flags);

// The first line of a small file (sysfs attributes), trailing blanks and
// line ends removed; empty when it can't be read. Read through a descriptor
// of our own, since a stream would take the lowest free number and keep no
// close-on-exec flag.
std::string ReadFirstLine(const std::string& path);

}  // namespace tarvel::platform::posix
