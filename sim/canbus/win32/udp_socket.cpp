#include "canbus/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

namespace tarvel::sim::canbus {

namespace {
sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.ipv4);
    a.sin_port = htons(e.port);
    return a;
}

// Call it before closesocket or WSACleanup, which can replace the thread's last error code.
std::string WsaText(const char* what) {
    return std::string(what) + ": winsock error " + std::to_string(WSAGetLastError());
}
}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::BindLoopback(uint16_t port, std::string& error) {
    // Every socket keeps Winsock started; the count is Winsock's own.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error = "winsock could not start";
        return nullptr;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = WsaText("udp socket");
        WSACleanup();
        return nullptr;
    }
    // Without this, a datagram to a participant that is gone makes a later
    // receive fail with WSAECONNRESET.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    // Non-blocking: a datagram that another thread took first must not leave
    // this one waiting in recvfrom.
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in a = ToSockaddr({kLoopback, port});
    int len = sizeof a;
    // With port 0 the system picks the port at bind; getsockname then overwrites `a`, so Local()
    // reports the real port.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = WsaText(("bind 127.0.0.1:" + std::to_string(port)).c_str());
        closesocket(s);
        WSACleanup();
        return nullptr;
    }
    return std::unique_ptr<UdpSocket>(
        new UdpSocket(static_cast<intptr_t>(s), {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}));
}

UdpSocket::~UdpSocket() {
    closesocket(static_cast<SOCKET>(handle_));
    WSACleanup();
}

bool UdpSocket::SendTo(const Endpoint& to, std::span<const uint8_t> bytes) {
    sockaddr_in a = ToSockaddr(to);
    int n = sendto(static_cast<SOCKET>(handle_), reinterpret_cast<const char*>(bytes.data()),
                   static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // SOCKET_ERROR is -1, so a refused send gives false.
    return n == static_cast<int>(bytes.size());
}

bool UdpSocket::WaitReadable(int timeout_ms) {
    WSAPOLLFD p{static_cast<SOCKET>(handle_), POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeout_ms) == 1;
}

int UdpSocket::ReadableDescriptor() const { return -1; }

bool UdpSocket::SetArrivalEvent(void* event) {
    // Winsock sets the event on each arrival (and again after a receive that
    // leaves datagrams waiting); the socket stays non-blocking either way.
    return WSAEventSelect(static_cast<SOCKET>(handle_), static_cast<WSAEVENT>(event), event ? FD_READ : 0) == 0;
}

UdpSocket::Wait UdpSocket::ReceiveFrom(Endpoint& from, std::span<uint8_t> buffer, size_t& size, int timeout_ms) {
    WSAPOLLFD p{static_cast<SOCKET>(handle_), POLLRDNORM, 0};
    int ready = WSAPoll(&p, 1, timeout_ms);
    if (ready == 0) return Wait::Timeout;
    if (ready < 0) return Wait::Failed;
    sockaddr_in a{};
    int len = sizeof a;
    int n = recvfrom(static_cast<SOCKET>(handle_), reinterpret_cast<char*>(buffer.data()),
                     static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n == SOCKET_ERROR) {
        int code = WSAGetLastError();
        if (code == WSAEMSGSIZE) {
            // Too long for the buffer: Windows drops the rest and says only that.
            from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
            // One more than the buffer holds marks the datagram as cut: a 16-byte buffer gives 17,
            // whatever the sender's length was.
            size = buffer.size() + 1;
            return Wait::Datagram;
        }
        // None of these means a broken socket, so the caller may simply try again. The Timeout can
        // therefore come before timeout_ms has passed.
        if (code == WSAEWOULDBLOCK || code == WSAECONNRESET || code == WSAEINTR) return Wait::Timeout;
        return Wait::Failed;
    }
    from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    size = static_cast<size_t>(n);
    return Wait::Datagram;
}

}  // namespace tarvel::sim::canbus
