// A participant of the virtual CAN bus: its own UDP socket on 127.0.0.1 and the
// hub's address. Used by the simulated vendor libraries and the simulated drive.
//
// Send and Receive may run on two threads at once; each of them on one thread
// at a time. WaitReadable may run on any number of threads beside them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "canbus/frame.h"
#include "canbus/udp_socket.h"

namespace tarvel::sim::canbus {

class HubClient {
public:
    enum class Received { Frame, Timeout, Failed };

    // Opens a socket for the hub at `hub_address` ("127.0.0.1:PORT") and
    // announces it, so that frames reach it from now on. Null with `error` on failure.
    static std::unique_ptr<HubClient> Open(std::string_view hub_address, std::string& error);

    // Says goodbye to the hub, which forgets this participant at once.
    ~HubClient();
    HubClient(const HubClient&) = delete;
    HubClient& operator=(const HubClient&) = delete;

    // Tells the hub again that this participant is there (an empty datagram).
    // One that only listens does so well within Hub::kForgetAfter.
    bool Announce();
    // Puts one frame on the bus. False when the system refused the datagram.
    bool Send(const Frame& frame);
    // Waits up to timeout_ms (0: only looks) for the next frame from the bus.
    // Datagrams from anyone but the hub, and datagrams that are no frame, are
    // passed over.
    Received Receive(Frame& frame, int timeout_ms);
    // Waits up to timeout_ms until a datagram waits (perhaps one Receive passes
    // over), without taking it; false on time-out.
    bool WaitReadable(int timeout_ms) { return socket_->WaitReadable(timeout_ms); }

    // The socket's readiness as the OS tells others of it (see UdpSocket).
    int ReadableDescriptor() const { return socket_->ReadableDescriptor(); }
    bool SetArrivalEvent(void* event) { return socket_->SetArrivalEvent(event); }

    Endpoint Hub() const { return hub_; }
    Endpoint Local() const { return socket_->Local(); }

private:
    HubClient(std::unique_ptr<UdpSocket> socket, Endpoint hub) : socket_(std::move(socket)), hub_(hub) {}

    std::unique_ptr<UdpSocket> socket_;
    Endpoint hub_;
};

}  // namespace tarvel::sim::canbus
