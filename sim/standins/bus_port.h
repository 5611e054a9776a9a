// What the simulated vendor libraries share: a participant of the virtual
// CAN bus hub named by TARVEL_SIM_CAN_HUB, and reading their test knobs.
//
// The knobs and the hub are read from the environment when a channel or a
// device is opened, so a test can change them between two opens.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "canbus/hub_client.h"

namespace tarvel::sim::standins {

class BusPort {
public:
    // Joins the hub named by TARVEL_SIM_CAN_HUB ("127.0.0.1:PORT"); null when
    // the variable is unset or invalid or no socket can be had.
    static std::shared_ptr<BusPort> Join();

    // Puts one frame on the bus.
    bool Send(const canbus::Frame& frame);
    // The next frame from the bus, waiting up to wait_ms for it (0: only
    // looks). The wait holds up no other caller of the port.
    std::optional<canbus::Frame> Receive(int wait_ms);
    // Drops every frame that has arrived and not been received.
    void Drain();
    // How many frames have arrived and not been received.
    size_t Pending();

    std::chrono::steady_clock::time_point Opened() const { return opened_; }

    // How the port tells that a frame may wait, as the OS has it: a readable
    // descriptor (Linux; -1 elsewhere), or an event it sets (Windows; false elsewhere).
    int ReadableDescriptor() const { return client_->ReadableDescriptor(); }
    bool SetArrivalEvent(void* event) { return client_->SetArrivalEvent(event); }

private:
    explicit BusPort(std::unique_ptr<canbus::HubClient> client)
        : client_(std::move(client)), opened_(std::chrono::steady_clock::now()), last_sent_ns_(0) {}

    // A port in use tells the hub it is there when it has sent nothing for a
    // while; one nobody uses falls silent, and the hub forgets it until it
    // sends again (an adapter's driver sends each request before it reads).
    void KeepKnown();

    std::unique_ptr<canbus::HubClient> client_;
    std::chrono::steady_clock::time_point opened_;
    // When this port last sent a datagram, as nanoseconds since opened_.
    std::atomic<int64_t> last_sent_ns_;
    // One receiver at a time; guards the frames Pending took from the socket
    // to count them and that are not yet received.
    std::mutex mu_;
    std::deque<canbus::Frame> counted_;
};

// A knob's text; empty when unset.
std::string Knob(const char* name);
// A number in decimal, or in hexadecimal after "0x"; absent for anything else.
std::optional<uint64_t> ParseNumber(std::string text);
// A knob holding a number; absent when unset or not a number.
std::optional<uint64_t> KnobNumber(const char* name);

}  // namespace tarvel::sim::standins
