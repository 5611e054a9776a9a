// A UDP socket on the loopback interface, one implementation per OS
// (linux/udp_socket.cpp, win32/udp_socket.cpp). The virtual CAN bus never
// leaves 127.0.0.1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvel::sim::canbus {

struct Endpoint {
    uint32_t ipv4 = 0;  // host byte order: 127.0.0.1 is 0x7F000001
    uint16_t port = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
    friend bool operator<(const Endpoint& a, const Endpoint& b) {
        return a.ipv4 != b.ipv4 ? a.ipv4 < b.ipv4 : a.port < b.port;
    }
};

inline constexpr uint32_t kLoopback = 0x7F000001;

// "127.0.0.1:PORT" (a dotted IPv4 address of the loopback range, 127.x.y.z, and a
// port 1..65535); nullopt for anything else.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string FormatEndpoint(const Endpoint& endpoint);

class UdpSocket {
public:
    enum class Wait { Datagram, Timeout, Failed };

    // Binds to 127.0.0.1:port (0: any free port). Null with `error` on failure.
    static std::unique_ptr<UdpSocket> BindLoopback(uint16_t port, std::string& error);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Endpoint Local() const { return local_; }

    // One datagram (may be empty). False when the system refused it.
    bool SendTo(const Endpoint& to, std::span<const uint8_t> bytes);

    // Waits up to timeout_ms (0: only looks) for one datagram and copies it
    // into `buffer`; `size` is its whole length, larger than the buffer when
    // it did not fit. A datagram and a send may run on two threads at once.
    Wait ReceiveFrom(Endpoint& from, std::span<uint8_t> buffer, size_t& size, int timeout_ms);

    // Waits up to timeout_ms until a datagram waits, without taking it; any
    // number of threads at once, beside ReceiveFrom. False on time-out.
    bool WaitReadable(int timeout_ms);

    // What tells others that a datagram waits, as the OS has it. Linux: the
    // descriptor, readable while one waits (-1 on Windows). Windows: sets
    // `event` (an event handle; null: no longer) whenever one arrives; false
    // on Linux, which has no such event.
    int ReadableDescriptor() const;
    bool SetArrivalEvent(void* event);

private:
    UdpSocket(intptr_t handle, Endpoint local) : handle_(handle), local_(local) {}

    intptr_t handle_;
    Endpoint local_;
};

}  // namespace tarvel::sim::canbus
