// A tiny serial client for the simulator tests: opens a port path raw and
// exchanges bytes with bounded waits. No part of the host library is used.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::sim::test {

class RawPort {
public:
    explicit RawPort(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t{};
        ::tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        t.c_cflag |= CLOCAL | CREAD | HUPCL;
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool Write(const std::vector<uint8_t>& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // One read: what is waiting (at most `max`), or nothing after `timeout_ms`.
    std::vector<uint8_t> ReadSome(int timeout_ms, size_t max = 64) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return {};
        std::vector<uint8_t> buf(max);
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    // Reads until `n` bytes are in or `timeout_ms` has passed.
    std::vector<uint8_t> Read(size_t n, int timeout_ms) {
        std::vector<uint8_t> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const auto some = ReadSome(static_cast<int>(left.count()), n - out.size());
            out.insert(out.end(), some.begin(), some.end());
        }
        return out;
    }

private:
    int fd_ = -1;
};

}  // namespace tarvel::sim::test
