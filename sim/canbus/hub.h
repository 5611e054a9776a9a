// The hub of the virtual CAN bus: it forwards every frame datagram to every
// other participant it has heard from (see frame.h and README.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "canbus/udp_socket.h"

namespace tarvel::sim::canbus {

class Hub {
public:
    // Participants remembered at most; when a new one comes, the one heard
    // from longest ago is forgotten (a long test run opens many channels).
    static constexpr size_t kMaxParticipants = 256;

    struct Stats {
        uint64_t frames = 0;     // frame datagrams taken and forwarded
        uint64_t announces = 0;  // empty datagrams
        uint64_t dropped = 0;    // datagrams that are no frame: not forwarded, sender not taken on
        size_t participants = 0;
    };

    // Listens on 127.0.0.1:port (0: any free port) and forwards on a thread of
    // its own until destroyed. Null with `error` on failure.
    static std::unique_ptr<Hub> Start(uint16_t port, std::string& error);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    uint16_t Port() const { return socket_->Local().port; }
    Stats GetStats() const;

private:
    explicit Hub(std::unique_ptr<UdpSocket> socket);
    void Run();
    void Heard(const Endpoint& from);

    std::unique_ptr<UdpSocket> socket_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<Endpoint, uint64_t> participants_;  // -> when last heard (a running count)
    uint64_t clock_ = 0;
    Stats stats_;
    std::thread thread_;
};

}  // namespace tarvel::sim::canbus
