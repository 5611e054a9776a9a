// The simulated drive as a node of the virtual CAN bus: it joins the hub,
// answers its SDO requests and takes NMT commands on one thread, and sends
// what a CANopen node sends of its own accord on another, until destroyed:
//   - the boot-up message (0x700 + N, one byte 0x00) when it joins the bus and
//     whenever the drive comes up again (NMT reset node or communication, the
//     end of a restart);
//   - its heartbeat (0x700 + N, one byte: the NMT state, 0x04 stopped, 0x05
//     operational, 0x7F pre-operational) every 0x1017 ms (none while 0), the
//     first one period after boot-up or after 0x1017 was written;
//   - EMCY (0x080 + N) when an error occurs and when a fault reset clears it;
//   - with a PDO period, its first transmit PDO (0x180 + N, eight bytes: a
//     running count, little-endian) while operational.
// While the drive restarts (0x2FFF = 0xAA55) it sends nothing at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "can/can_framing.h"
#include "canbus/hub_client.h"
#include "drive_events.h"

namespace tarvel::sim::can {

struct CanTraffic {
    std::chrono::milliseconds pdo{0};  // 0: no PDO
};

class CanNode {
public:
    // Joins the hub at `hub_address` ("127.0.0.1:PORT"). Null with `error` on
    // failure. `drive` must outlive the node.
    static std::unique_ptr<CanNode> Start(Drive& drive, const std::string& hub_address, CanFaults faults,
                                          std::string& error, CanTraffic traffic = {});
    ~CanNode();
    CanNode(const CanNode&) = delete;
    CanNode& operator=(const CanNode&) = delete;

    canbus::Endpoint Hub() const { return client_->Hub(); }

private:
    CanNode(Drive& drive, std::unique_ptr<canbus::HubClient> client, CanFaults faults, CanTraffic traffic);
    // The SDO server's and NMT slave's thread: frames from the bus.
    void Serve();
    // The producer's thread: boot-up, heartbeat, EMCY, PDO.
    void Produce();
    // Sleeps for `pause` unless stopped meanwhile; false when stopped.
    bool Pause(std::chrono::milliseconds pause);
    // Both threads send (frames, announcements); the client takes one sender at a time.
    void Send(const canbus::Frame& frame);

    Drive& drive_;
    std::unique_ptr<canbus::HubClient> client_;
    CanFraming framing_;
    const CanTraffic traffic_;
    DriveEvents events_;
    std::mutex send_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool booted_ = false;  // the producer has sent what the drive came up with
    std::thread server_;
    std::thread producer_;
};

}  // namespace tarvel::sim::can
