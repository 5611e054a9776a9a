// A drive that misbehaves on purpose, one fault at a time: the simulated
// drive answers each request, and the fault a test sets may change, hold
// back, repeat or replace what goes back on the link. One peer serves every
// kind of link; peer_links.h carries its requests in and its emissions out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "drive.h"
#include "sdo_server.h"

namespace tarvel::misbehaving {

using sim::SdoFrame;

// One thing the peer puts on the link.
struct Emission {
    std::chrono::milliseconds pause{0};  // after the emission before it (or the request)
    uint8_t node = 1;                    // the node byte; on CAN the identifier 0x580 + node
    SdoFrame sdo{};
    bool extended = false;     // CAN: a 29-bit identifier
    bool remote = false;       // CAN: a remote frame
    std::vector<uint8_t> raw;  // byte links: these bytes instead of the framed message; CAN: nothing
};

// One request as the peer received it.
struct Request {
    uint8_t node = 0;
    SdoFrame sdo{};
};

class ScriptedPeer;

// What a fault is given for each request to the peer's node.
struct Turn {
    const Request& request;
    size_t number;  // requests since the fault was set, from 0
    ScriptedPeer& peer;
    // Serves the request on the drive: its answer, or none (a client abort).
    std::optional<SdoFrame> Honest();
};
using Fault = std::function<std::vector<Emission>(Turn&)>;

class ScriptedPeer {
public:
    static constexpr uint8_t kNode = 1;

    sim::Drive& Drive() { return drive_; }

    // Set before the calls of a test, cleared after them; either starts the
    // count of requests anew.
    void SetFault(Fault fault);
    void ClearFault();
    // The requests to the peer's node since then.
    std::vector<Request> Requests() const;

    // A request that came over the link (any node): what to send back.
    std::vector<Emission> Serve(const Request& request);

    // Kept by a fault from one request to a later one (a held-back answer).
    std::optional<Emission> held;
    // Set by a link that can hang up (serial): the far end goes away. Runs
    // on the link's own thread, inside Serve.
    std::function<void()> hang_up;

private:
    sim::Drive drive_{kNode};
    mutable std::mutex mu_;
    Fault fault_;
    std::vector<Request> requests_;
};

// An answer of the peer's node, after `pause`.
Emission AnswerOf(const SdoFrame& sdo, std::chrono::milliseconds pause = std::chrono::milliseconds{0});
// The honest answer as it goes out, or nothing.
std::vector<Emission> HonestAnswer(Turn& turn);

// Sends emissions one after the other, each after its pause, on a thread of
// its own: what a later request brings goes after what is already due.
class Emitter {
public:
    using Send = std::function<void(const Emission&)>;
    explicit Emitter(Send send);
    ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void Schedule(std::vector<Emission> emissions);
    // True once everything scheduled has gone out, within `limit`.
    bool WaitIdle(std::chrono::milliseconds limit);

private:
    using Clock = std::chrono::steady_clock;
    void Run();

    Send send_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::pair<Clock::time_point, Emission>> due_;
    Clock::time_point last_due_{};
    bool sending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Requests out of the byte stream of the serial framing (node byte, 8 SDO
// bytes, checksum), as the drive finds them: a frame whose checksum is wrong
// costs one byte.
class FrameReader {
public:
    std::vector<Request> Feed(std::span<const uint8_t> bytes);

private:
    std::vector<uint8_t> buffer_;
};

// The bytes an emission is on a byte link.
std::vector<uint8_t> SerialBytes(const Emission& emission);

}  // namespace tarvel::misbehaving
