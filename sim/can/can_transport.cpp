// The CAN transports of tarvel-drive-sim: --can-hub PORT runs a hub of the
// virtual CAN bus; --can 127.0.0.1:PORT puts the drive on such a bus.
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "can/can_node.h"
#include "canbus/hub.h"
#include "transport.h"

namespace tarvel::sim::can {
namespace {

// Keeps the hub running for as long as the service exists; destroying the service stops the
// forwarding thread and closes the socket.
class HubService : public Service {
public:
    explicit HubService(std::unique_ptr<canbus::Hub> hub) : hub_(std::move(hub)) {}
    // The port comes from the bound socket, so a hub started with port 0 shows the port it really
    // got.
    std::string Address() const override { return "127.0.0.1:" + std::to_string(hub_->Port()); }

private:
    std::unique_ptr<canbus::Hub> hub_;
};

class NodeService : public Service {
public:
    explicit NodeService(std::unique_ptr<CanNode> node) : node_(std::move(node)) {}
    // This is the address of the hub that was joined, not the node's own socket.
    std::string Address() const override { return canbus::FormatEndpoint(node_->Hub()); }

private:
    std::unique_ptr<CanNode> node_;
};

// Accepts text only if all of it is a decimal number up to max. With max 7, "7" gives 7, while
// "8", "7x", "-1" and the empty text give nullopt; a number too large for unsigned fails through
// ec.
std::optional<unsigned> ParseUnsigned(const std::string& text, unsigned max) {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// Initialising this constant is what registers the transport, so it happens during static
// initialisation without a call from elsewhere.
const bool hub_registered = RegisterTransport({
    "can-hub",
    "run a hub of the virtual CAN bus on UDP 127.0.0.1:PORT (see sim/canbus/README.md)",
    {{"can-hub", "PORT", "the hub's UDP port; 0 picks a free one (the printed line names it)"}},
    [](Drive&, const std::map<std::string, std::string>& options, std::string& error) -> std::unique_ptr<Service> {
        // The limit of 65535 is what makes the cast to uint16_t below lossless.
        const auto port = ParseUnsigned(options.at("can-hub"), 65535);
        if (!port) {
            error = "--can-hub needs a port 0..65535";
            return nullptr;
        }
        auto hub = canbus::Hub::Start(static_cast<uint16_t>(*port), error);
        if (!hub) return nullptr;
        return std::make_unique<HubService>(std::move(hub));
    },
});

// One hub however many drives the simulator runs.
const bool hub_drive_free = RegisterDriveFree("can-hub");

const bool node_registered = RegisterTransport({
    "can",
    "a CANopen node on the virtual CAN bus whose hub is at 127.0.0.1:PORT (SDO 0x600+N/0x580+N, NMT 0x000, "
    "heartbeat 0x700+N, EMCY 0x080+N)",
    {{"can", "127.0.0.1:PORT", "the hub to join"},
     {"foreign-frame", "", "send a frame with identifier 0x181 just before each answer"},
     {"short-length", "L", "answers carry only their first L data bytes (length L, 0..7)"},
     {"heartbeat-ms", "N",
      "power-on value of 0x1017, the heartbeat time, 0..65535 ms (default 0: no heartbeat)"},
     {"pdo-ms", "N", "send a transmit PDO (0x180+N, a running count) every N ms while operational, 1..60000"}},
    [](Drive& drive, const std::map<std::string, std::string>& options,
       std::string& error) -> std::unique_ptr<Service> {
        CanFaults faults;
        faults.foreign_frame = options.count("foreign-frame") > 0;
        if (auto it = options.find("short-length"); it != options.end()) {
            const auto length = ParseUnsigned(it->second, 7);
            if (!length) {
                error = "--short-length needs a length 0..7";
                return nullptr;
            }
            faults.short_length = static_cast<uint8_t>(*length);
        }
        std::optional<unsigned> heartbeat_ms;
        if (auto it = options.find("heartbeat-ms"); it != options.end()) {
            heartbeat_ms = ParseUnsigned(it->second, 65535);
            if (!heartbeat_ms) {
                error = "--heartbeat-ms needs a heartbeat time of 0..65535 ms";
                return nullptr;
            }
        }
        CanTraffic traffic;
        if (auto it = options.find("pdo-ms"); it != options.end()) {
            const auto ms = ParseUnsigned(it->second, 60000);
            if (!ms || *ms == 0) {
                error = "--pdo-ms needs a period of 1..60000 ms";
                return nullptr;
            }
            traffic.pdo = std::chrono::milliseconds(*ms);
        }
        if (heartbeat_ms) drive.SetPowerOnHeartbeat(std::chrono::milliseconds(*heartbeat_ms));
        auto node = CanNode::Start(drive, options.at("can"), faults, error, traffic);
        if (!node) return nullptr;
        return std::make_unique<NodeService>(std::move(node));
    },
});

}  // namespace
}  // namespace tarvel::sim::can
