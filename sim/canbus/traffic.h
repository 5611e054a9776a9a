// Frames a running CANopen node puts on the bus of its own accord, beside
// its SDO answers: its heartbeat and its first transmit PDO, each every
// period. A TrafficSource sends them from a participant of its own, so that
// tests put ordinary traffic on the bus during their exchanges; the simulated
// drive (sim/can/can_node.h) builds the same frames from its NMT state.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "canbus/hub_client.h"

namespace tarvel::sim::canbus {

inline constexpr uint32_t kNmtId = 0x000;          // NMT commands: command, node (0: all)
inline constexpr uint32_t kEmergencyBase = 0x080;  // + node: EMCY
inline constexpr uint32_t kHeartbeatBase = 0x700;  // + node; one byte: the NMT state (0x00: boot-up)
inline constexpr uint32_t kPdoBase = 0x180;        // + node: the first transmit PDO
inline constexpr uint8_t kNmtOperational = 0x05;

// The heartbeat of `node` in NMT state `state`; state 0 is the boot-up message.
Frame HeartbeatFrame(uint32_t node, uint8_t state);
// The first transmit PDO of `node` carrying `count`, eight bytes little-endian.
Frame CountPdoFrame(uint32_t node, uint64_t count);

// One frame every period, from Start on. A stream that falls behind (a
// loaded machine) sends its next frame a period after the late one, not a
// burst to catch up.
class Periodic {
public:
    using Clock = std::chrono::steady_clock;
    // Period 0 stops the stream.
    void Start(Clock::time_point now, std::chrono::milliseconds period);
    bool Due(Clock::time_point now) const { return period_.count() > 0 && now >= due_; }
    // After sending a frame that was due.
    void Sent(Clock::time_point now) { due_ = std::max(due_ + period_, now); }
    // When the next frame is due; max() when stopped.
    Clock::time_point Next() const { return period_.count() > 0 ? due_ : Clock::time_point::max(); }

private:
    std::chrono::milliseconds period_{0};
    Clock::time_point due_{};
};

struct Traffic {
    uint8_t node = 0;
    std::chrono::milliseconds heartbeat{0};  // 0: none
    std::chrono::milliseconds pdo{0};        // 0: none; eight bytes, a running count
};

class TrafficSource {
public:
    // Joins the hub at `hub_address` and sends until destroyed. Null with
    // `error` on failure, or when `traffic` has no period.
    static std::unique_ptr<TrafficSource> Start(std::string_view hub_address, Traffic traffic, std::string& error);
    ~TrafficSource();
    TrafficSource(const TrafficSource&) = delete;
    TrafficSource& operator=(const TrafficSource&) = delete;

    // Frames sent so far.
    uint64_t Sent() const { return sent_.load(); }

private:
    TrafficSource(std::unique_ptr<HubClient> client, Traffic traffic);
    void Run();

    std::unique_ptr<HubClient> client_;
    const Traffic traffic_;
    std::atomic<uint64_t> sent_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tarvel::sim::canbus
