#include "canbus/hub_client.h"

#include <array>
#include <chrono>

namespace tarvel::sim::canbus {

std::unique_ptr<HubClient> HubClient::Open(std::string_view hub_address, std::string& error) {
    const std::optional<Endpoint> hub = ParseEndpoint(hub_address);
    if (!hub) {
        error = "not a hub address (127.0.0.1:PORT): " + std::string(hub_address);
        return nullptr;
    }
    // Port 0 lets the system choose a free port, which is what tells participants on one machine
    // apart.
    auto socket = UdpSocket::BindLoopback(0, error);
    if (!socket) return nullptr;
    std::unique_ptr<HubClient> client(new HubClient(std::move(socket), *hub));
    if (!client->Announce()) {
        error = "cannot reach the hub at " + FormatEndpoint(*hub);
        return nullptr;
    }
    return client;
}

HubClient::~HubClient() { socket_->SendTo(hub_, kGoodbye); }

bool HubClient::Announce() { return socket_->SendTo(hub_, {}); }

bool HubClient::Send(const Frame& frame) {
    const auto datagram = EncodeFrame(frame);
    return socket_->SendTo(hub_, datagram);
}

HubClient::Received HubClient::Receive(Frame& frame, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::array<uint8_t, 64> buffer{};
    for (;;) {
        // Rounded up: a wait cut down to 0 ms would poll back to back for its last millisecond.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        Endpoint from;
        size_t size = 0;
        const UdpSocket::Wait wait = socket_->ReceiveFrom(from, buffer, size, left > 0 ? static_cast<int>(left) : 0);
        if (wait == UdpSocket::Wait::Failed) return Received::Failed;
        if (wait == UdpSocket::Wait::Datagram && from == hub_ && size == kDatagramBytes) {
            if (auto decoded = DecodeFrame(std::span<const uint8_t>(buffer.data(), size))) {
                frame = *decoded;
                return Received::Frame;
            }
        }
        // Bounded even while datagrams that are passed over keep coming.
        if (Clock::now() >= deadline) return Received::Timeout;
    }
}

}  // namespace tarvel::sim::canbus
