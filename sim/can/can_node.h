// The simulated drive as a participant of the virtual CAN bus: it joins the
// hub and answers its SDO requests on a thread of its own until destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "can/can_framing.h"
#include "canbus/hub_client.h"
#include "canbus/traffic.h"

namespace tarvel::sim::can {

// What the node sends of its own accord beside its answers (canbus/traffic.h).
struct CanTraffic {
    std::chrono::milliseconds heartbeat{0};  // 0: none
    std::chrono::milliseconds pdo{0};        // 0: none
};

class CanNode {
public:
    // Joins the hub at `hub_address` ("127.0.0.1:PORT"). Null with `error` on failure.
    static std::unique_ptr<CanNode> Start(Drive& drive, const std::string& hub_address, CanFaults faults,
                                          std::string& error, CanTraffic traffic = {});
    ~CanNode();
    CanNode(const CanNode&) = delete;
    CanNode& operator=(const CanNode&) = delete;

    canbus::Endpoint Hub() const { return client_->Hub(); }

private:
    CanNode(Drive& drive, std::unique_ptr<canbus::HubClient> client, std::unique_ptr<canbus::TrafficSource> traffic,
            CanFaults faults);
    void Run();
    // Sleeps for `pause` unless stopped meanwhile; false when stopped.
    bool Pause(std::chrono::milliseconds pause);

    std::unique_ptr<canbus::HubClient> client_;
    std::unique_ptr<canbus::TrafficSource> traffic_;
    CanFraming framing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tarvel::sim::can
