#include "canbus/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvel::sim::canbus {

namespace {
sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.ipv4);
    a.sin_port = htons(e.port);
    return a;
}
}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::BindLoopback(uint16_t port, std::string& error) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs the process executes.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("udp socket: ") + std::strerror(errno);
        return nullptr;
    }
    sockaddr_in a = ToSockaddr({kLoopback, port});
    socklen_t len = sizeof a;
    // getsockname overwrites a with the address really bound, so for port 0 the endpoint stored
    // below has the port the system chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // The message is built before close, which could change errno.
        error = "bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd, {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}));
}

UdpSocket::~UdpSocket() { close(static_cast<int>(handle_)); }

bool UdpSocket::SendTo(const Endpoint& to, std::span<const uint8_t> bytes) {
    sockaddr_in a = ToSockaddr(to);
    for (;;) {
        ssize_t n =
            sendto(static_cast<int>(handle_), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (n < 0 && errno == EINTR) continue;
        // An empty datagram returns 0 for 0 bytes and so counts as sent, which announcements rely
        // on.
        return n == static_cast<ssize_t>(bytes.size());
    }
}

bool UdpSocket::WaitReadable(int timeout_ms) {
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

int UdpSocket::ReadableDescriptor() const { return static_cast<int>(handle_); }

bool UdpSocket::SetArrivalEvent(void*) { return false; }

UdpSocket::Wait UdpSocket::ReceiveFrom(Endpoint& from, std::span<uint8_t> buffer, size_t& size, int timeout_ms) {
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    // A signal ends the wait early and is reported as a timeout, so callers that need the full
    // time must keep their own deadline.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return Wait::Timeout;
    if (ready < 0) return Wait::Failed;
    // Readiness from poll does not guarantee a datagram at the read, hence MSG_DONTWAIT below:
    // without it the read could block past the timeout.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC: the whole length even when the buffer was too small.
    ssize_t n = recvfrom(static_cast<int>(handle_), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) {
        // Another reader took it, or a refused earlier send was reported: no datagram.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) return Wait::Timeout;
        return Wait::Failed;
    }
    from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    // May be larger than buffer.size(); callers must check it before using it as a length of the
    // buffer.
    size = static_cast<size_t>(n);
    return Wait::Datagram;
}

}  // namespace tarvel::sim::canbus
