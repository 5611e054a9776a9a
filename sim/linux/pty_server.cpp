/*
 * Serves one or more simulated drives on a pseudo-terminal, which a host opens like a serial port.
 * Start sets up the terminal, a wake pipe and an optional symbolic link, then starts the thread.
 * Run reads from the master side, hands the bytes to the framing of each drive and writes back the
 * pieces they return, with their pauses. Stop writes one byte into the wake pipe that is never
 * read out, so every later poll sees it as well and the thread leaves even from a nested wait.
 */
#include "linux/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarvel::sim {

namespace {

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Raw mode keeps the terminal from echoing or translating bytes; with echo on, the drive's own
// answers would come back to it as input. CLOCAL ignores modem lines, and VMIN 1 with VTIME 0 lets
// a blocking read return from the first byte on.
bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the length comes from n. A path that is missing or no
    // link gives an empty string.
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

}  // namespace

std::unique_ptr<PtyServer> PtyServer::Start(Drive& drive, const std::string& link_path, std::string& error) {
    return Start(std::vector<Drive*>{&drive}, link_path, error);
}

std::unique_ptr<PtyServer> PtyServer::Start(const std::vector<Drive*>& drives, const std::string& link_path,
                                            std::string& error) {
    // The comma sets `error` and then returns null. On the returns below, the destructor cleans up
    // the half-built server.
    if (drives.empty()) return error = "no drive to serve", nullptr;
    std::unique_ptr<PtyServer> s(new PtyServer(drives));
    s->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s->master_ < 0) return error = Why("posix_openpt"), nullptr;
    char name[256];
    if (::grantpt(s->master_) != 0 || ::unlockpt(s->master_) != 0 || ::ptsname_r(s->master_, name, sizeof name) != 0)
        return error = Why("pty setup"), nullptr;
    s->slave_path_ = name;
    // Our own descriptor of the slave: without it the master reads EIO and
    // polls POLLHUP whenever no host has the port open.
    s->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s->slave_ < 0) return error = Why(name), nullptr;
    if (!MakeRaw(s->slave_) || !MakeRaw(s->master_)) return error = Why("raw mode"), nullptr;
    // WriteAll and the stream rely on this: a full terminal buffer gives EAGAIN instead of
    // blocking the thread.
    if (::fcntl(s->master_, F_SETFL, ::fcntl(s->master_, F_GETFL) | O_NONBLOCK) != 0)
        return error = Why("fcntl"), nullptr;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return error = Why("pipe"), nullptr;
    s->wake_read_ = wake[0];
    s->wake_write_ = wake[1];

    if (!link_path.empty()) {
        // lstat looks at the link itself, not its target, so an old link may be replaced, even a
        // dangling one, but a real file is left alone.
        struct stat st {};
        if (::lstat(link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            return error = link_path + ": exists and is not a symbolic link", nullptr;
        // Link beside the final name, then rename over it: the path never
        // points nowhere while an old link is replaced.
        const std::string temporary = link_path + ".tmp" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        if (::symlink(name, temporary.c_str()) != 0) return error = Why(link_path.c_str()), nullptr;
        if (::rename(temporary.c_str(), link_path.c_str()) != 0) {
            error = Why(link_path.c_str());
            ::unlink(temporary.c_str());
            return nullptr;
        }
        // Set only once the link is in place, so the destructor does not touch a path this server
        // failed to take.
        s->link_path_ = link_path;
    }
    // Started last, because Run uses everything set up above. The raw pointer stays valid when the
    // unique_ptr is handed to the caller.
    s->thread_ = std::thread([p = s.get()] { p->Run(); });
    return s;
}

PtyServer::~PtyServer() {
    // Must come first: the thread uses the descriptors closed below.
    Stop();
    // Another server may have taken over the path since; its link points to a different terminal
    // and stays.
    if (!link_path_.empty() && ReadLink(link_path_) == slave_path_) ::unlink(link_path_.c_str());
    CloseFd(wake_read_);
    CloseFd(wake_write_);
    CloseFd(slave_);
    CloseFd(master_);
}

void PtyServer::Stop() {
    // Covers a second call and a server whose thread was never started.
    if (!thread_.joinable()) return;
    const char byte = 1;
    while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {}
    thread_.join();
}

// Returns true when the time is over and false when Stop was called, in which case the caller must
// leave. The time left is worked out anew in each round, so an interrupting signal does not
// lengthen the pause.
bool PtyServer::Pause(int ms) {
    if (ms <= 0) return true;
    pollfd p{wake_read_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return false;
        if (r < 0 && errno != EINTR) return true;
    }
}

// Writes until all is out, one second has passed or Stop is called. Partial writes move `at`
// forward; when the buffer is full it waits in steps of at most 20 ms.
void PtyServer::WriteAll(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (at < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        if (std::chrono::steady_clock::now() >= give_up) return;  // nobody reads: drop the rest
        pollfd p[2] = {{master_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
        // The wake byte stays in the pipe, so Run sees it at its next poll and ends.
        if (::poll(p, 2, 20) > 0 && (p[1].revents & POLLIN)) return;
    }
}

void PtyServer::Run() {
    using Clock = std::chrono::steady_clock;
    uint8_t buffer[512];
    auto next_stream = Clock::now();
    for (;;) {
        // The stream fault is the line's: the first drive's setting stands for all.
        const std::vector<uint8_t> stream = framings_.front().StreamChunk();
        // Bounds how long an idle line takes to notice that the stream fault was switched on.
        int timeout_ms = 100;
        if (!stream.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_stream - Clock::now());
            timeout_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int r = ::poll(p, 2, timeout_ms);
        if (r < 0 && errno != EINTR) return;
        // After an interrupted poll both revents are still 0, so the loop simply goes round again.
        if (p[1].revents & POLLIN) return;
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                // Each framing gets the same bytes, like drives sharing one line; their answers go
                // out one after another in the order of the drives.
                for (SerialFraming& framing : framings_) {
                    for (const Piece& piece : framing.Feed(std::span(buffer, static_cast<size_t>(n)))) {
                        if (!Pause(static_cast<int>(piece.pause.count()))) return;
                        WriteAll(piece.bytes);
                    }
                }
            }
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            if (!Pause(10)) return;  // no slave open at the moment; do not spin
        }
        if (!stream.empty() && Clock::now() >= next_stream) {
            // Never block on the stream: when the host does not read, drop it.
            [[maybe_unused]] const ssize_t n = ::write(master_, stream.data(), stream.size());
            // Counted from now, not from the planned time, so a long pause is not followed by a
            // burst of missed chunks.
            next_stream = Clock::now() + SerialFraming::kStreamPeriod;
        }
    }
}

}  // namespace tarvel::sim
