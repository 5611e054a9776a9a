// The hub of the virtual CAN bus: it forwards every frame datagram to every
// other participant it has heard from and not forgotten (see frame.h and
// README.md): a participant is forgotten when it says goodbye, or when it
// has been silent for too long.
#pragma once

#include <atomic>
#include <chrono>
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
    // A participant unheard of for this long has gone away without saying
    // goodbye (a process that was killed): it is forgotten. Participants that
    // only listen announce themselves well within this time.
    static constexpr std::chrono::milliseconds kForgetAfter{3000};

    struct Stats {
        uint64_t frames = 0;     // frame datagrams taken and forwarded
        uint64_t announces = 0;  // empty datagrams
        uint64_t goodbyes = 0;   // goodbye datagrams: their senders were forgotten
        uint64_t dropped = 0;    // datagrams that are no frame: not forwarded, sender not taken on
        uint64_t forgotten = 0;  // participants forgotten for being silent too long
        size_t participants = 0;
    };

    // Listens on 127.0.0.1:port (0: any free port) and forwards on a thread of
    // its own until destroyed. Null with `error` on failure.
    static std::unique_ptr<Hub> Start(uint16_t port, std::string& error,
                                      std::chrono::milliseconds forget_after = kForgetAfter);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    uint16_t Port() const { return socket_->Local().port; }
    Stats GetStats() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Participant {
        uint64_t order;  // when last heard, as a running count
        Clock::time_point heard;
    };

    Hub(std::unique_ptr<UdpSocket> socket, std::chrono::milliseconds forget_after);
    void Run();
    void Heard(const Endpoint& from, Clock::time_point now);
    void ForgetSilent(Clock::time_point now);

    std::unique_ptr<UdpSocket> socket_;
    const std::chrono::milliseconds forget_after_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<Endpoint, Participant> participants_;
    uint64_t clock_ = 0;
    Stats stats_;
    std::thread thread_;
};

}  // namespace tarvel::sim::canbus
