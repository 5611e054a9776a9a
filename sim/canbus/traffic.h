// Frames a running CANopen node puts on the bus of its own accord, beside
// its SDO answers: its heartbeat and its first transmit PDO, each every
// period, from a participant of its own. The simulated drive sends them
// with `tarvel-drive-sim --can ... --heartbeat-ms N --pdo-ms N`; tests start
// one to put ordinary traffic on the bus during their exchanges.
#pragma once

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

inline constexpr uint32_t kHeartbeatBase = 0x700;  // + node; one byte: the NMT state
inline constexpr uint32_t kPdoBase = 0x180;        // + node: the first transmit PDO
inline constexpr uint8_t kNmtOperational = 0x05;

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
