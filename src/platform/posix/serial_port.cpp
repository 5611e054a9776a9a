// Serial ports over termios.
//
// The descriptor is non-blocking; reads and writes wait in poll() on the
// port together with a wake pipe that Close makes readable, so a blocked call
// returns at once when the port is closed from another thread. Both are
// close-on-exec and above the standard streams (posix/descriptors.h).
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <system_error>

#include "platform/call_gate.h"
#include "platform/posix/descriptors.h"

namespace tarvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long Close waits for blocked calls to notice the wake pipe.
constexpr std::chrono::milliseconds kCloseWait{5000};

Error OsError(int err) { return Error::New(std::error_code(err, std::generic_category()).message()); }

// What every call on a closed port fails with.
Error ClosedPort() { return PortClosedError(OsError(EBADF)); }

// Read errors of a tty whose device went away. We never make the port our
// controlling terminal (O_NOCTTY), so EIO can only mean a hang-up.
bool IsHangUp(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

SerialIo HungUp() { return {0, SerialPortErrors().HungUp, true}; }

// A write that the OS refused: a line that went away says so.
Error WriteError(int err) { return IsHangUp(err) ? SerialPortErrors().HungUp : OsError(err); }

std::optional<speed_t> SpeedCode(int64_t baud) {
    struct Rate {
        int64_t baud;
        speed_t code;
    };
    static constexpr Rate kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},
#ifdef B460800
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
#endif
    };
    for (const Rate& rate : kRates) {
        if (rate.baud == baud) return rate.code;
    }
    return std::nullopt;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Raw 8N1 without flow control; reads are timed by poll(), not by VMIN/VTIME.
bool ApplyLineSettings(int fd, speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // tcsetattr succeeds when any part was applied; check the parts we need.
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    return ::cfgetospeed(&now) == speed && (now.c_cflag & CSIZE) == CS8 && (now.c_cflag & (PARENB | CSTOPB)) == 0;
}

// Devices without modem lines (pseudo-terminals) refuse the request; that is no fault of the port.
bool AssertDtrRts(int fd) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &bits) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

struct SerialPort::Impl {
    int fd = -1;
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<int> timeout_ms{0};
    CallGate gate{[this] { return Release(); }};

    Error Release() {
        ::ioctl(fd, TIOCNXCL);  // the exclusive flag would outlive us while others hold the tty
        int rc = ::close(fd);
        int err = errno;
        fd = -1;
        CloseQuietly(wake_read);
        CloseQuietly(wake_write);
        wake_read = wake_write = -1;
        return rc == 0 || err == EINTR ? Error{} : OsError(err);
    }

    void Wake() const {
        char byte = 1;
        // Never drained: once closed, every later poll sees it too.
        [[maybe_unused]] ssize_t n = ::write(wake_write, &byte, 1);
    }
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SerialPort::~SerialPort() {
    IgnoreError(Close(), "a destructor has nobody to tell");
    impl_->gate.WaitReleased();
}

Result<std::unique_ptr<SerialPort>> SerialPort::Open(const std::string& name, int64_t baud) {
    const SerialErrors& errors = SerialPortErrors();
    if (baud == 0) baud = kDefaultBaud;

    int fd = posix::OpenDescriptor(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == EBUSY) return errors.Busy;
        if (err == ENOENT) return errors.NotFound;
        return OsError(err);
    }
    termios probe{};
    if (::tcgetattr(fd, &probe) != 0) {
        ::close(fd);
        return errors.Invalid;
    }
    // TIOCEXCL keeps other openers out but does not bind root; the advisory
    // lock catches every opener that takes it (we do, and so do most tools).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? errors.Busy : OsError(err);
    }
    std::optional<speed_t> speed = SpeedCode(baud);
    if (!speed || !ApplyLineSettings(fd, *speed) || !AssertDtrRts(fd)) {
        ::close(fd);
        return errors.Invalid;
    }
    ::ioctl(fd, TIOCEXCL);
    // Bytes that reached the line before we opened it (the tail of an answer
    // to an earlier host) would be taken for the answer to our first request.
    ::tcflush(fd, TCIFLUSH);

    int wake[2];
    if (!posix::OpenPipe(wake, O_NONBLOCK)) {
        int err = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return OsError(err);
    }
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    impl->wake_read = wake[0];
    impl->wake_write = wake[1];
    return std::unique_ptr<SerialPort>(new SerialPort(std::move(impl)));
}

SerialIo SerialPort::Read(std::span<uint8_t> buffer) {
    CallGate::Call call(impl_->gate);
    if (!call) return {0, ClosedPort()};
    if (buffer.empty()) return {};

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(impl_->timeout_ms.load());
    for (;;) {
        pollfd fds[2] = {{impl_->fd, POLLIN, 0}, {impl_->wake_read, POLLIN, 0}};
        int ready = ::poll(fds, 2, RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {0, OsError(errno)};
        }
        if (fds[1].revents != 0) return {0, ClosedPort()};
        if (ready == 0) return {};
        if (fds[0].revents & POLLNVAL) return {0, ClosedPort()};

        ssize_t n = ::read(impl_->fd, buffer.data(), buffer.size());
        if (n > 0) return {static_cast<size_t>(n), {}};
        if (n == 0) return HungUp();
        if (IsHangUp(errno)) return HungUp();
        if (errno != EAGAIN && errno != EINTR) return {0, OsError(errno)};
        // Readable by poll yet nothing to read: a hang-up that read() does not report.
        if (errno == EAGAIN && (fds[0].revents & (POLLHUP | POLLERR))) return HungUp();
        if (RemainingMs(deadline) == 0) return {};
    }
}

namespace {

// Writes what the OS takes without blocking, from `done` on; stops at the end
// of the bytes or when the OS buffer is full. An error only for a failed write.
Error WriteWhatFits(int fd, std::span<const uint8_t> bytes, size_t& done) {
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno == EAGAIN) {
            return {};  // nothing taken now: the caller waits for room, or leaves the rest
        } else if (errno != EINTR) {
            return WriteError(errno);
        }
    }
    return {};
}

}  // namespace

SerialIo SerialPort::Write(std::span<const uint8_t> bytes) {
    CallGate::Call call(impl_->gate);
    if (!call) return {0, ClosedPort()};

    size_t done = 0;
    for (;;) {
        if (Error failed = WriteWhatFits(impl_->fd, bytes, done)) return {done, failed};
        if (done == bytes.size()) return {done, {}};

        // The OS buffer is full: wait until it takes more or the port is closed.
        pollfd fds[2] = {{impl_->fd, POLLOUT, 0}, {impl_->wake_read, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {done, OsError(errno)};
        }
        if (fds[1].revents != 0) return {done, ClosedPort()};
        if (fds[0].revents & POLLNVAL) return {done, ClosedPort()};
        // Not writable but in error: a write would only say EAGAIN again.
        if (!(fds[0].revents & POLLOUT)) return {done, SerialPortErrors().HungUp};
    }
}

bool SerialPort::HasWriteAtOnce() { return true; }

SerialIo SerialPort::WriteAtOnce(std::span<const uint8_t> bytes) {
    CallGate::Call call(impl_->gate);
    if (!call) return {0, ClosedPort()};
    size_t done = 0;
    // What does not fit now is for a write that may wait.
    Error failed = WriteWhatFits(impl_->fd, bytes, done);
    return {done, failed};
}

Error SerialPort::DiscardInput() {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    if (::tcflush(impl_->fd, TCIFLUSH) != 0) return IsHangUp(errno) ? SerialPortErrors().HungUp : OsError(errno);
    return {};
}

Error SerialPort::Drain() {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    // Without flow control the line always moves, so this wait ends after
    // the bytes' transmission time.
    while (::tcdrain(impl_->fd) != 0) {
        if (errno == EINTR) continue;
        return IsHangUp(errno) ? SerialPortErrors().HungUp : OsError(errno);
    }
    return {};
}

Error SerialPort::SetReadTimeout(int64_t timeout_ms) {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    if (timeout_ms < 0) return Error::New("invalid read timeout: " + std::to_string(timeout_ms) + " ms");
    impl_->timeout_ms = timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
    return {};
}

Error SerialPort::Close() {
    return impl_->gate.Close([this] { impl_->Wake(); }, kCloseWait);
}

}  // namespace tarvel::platform
