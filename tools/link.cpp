#include "link.h"

#include "ble_link.h"
#include "can_link.h"
#include "envelope.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

// What --sim=can and --sim=cxcan open: the simulated adapters serve any bus
// name and bit rate the library accepts, so the first channel at 500 kbit/s.
constexpr const char* kSimPcanBus = "USB0";
constexpr const char* kSimCxcanPort = "CAN1";
constexpr const char* kSimRate = "500K";
constexpr const char* kHubAddressPrefix = "127.0.0.1:";

Envelope OpenSerial(const std::string& port, int baud) {
    std::string p = port;
    return TakeResult(create_serial_port(p.data(), baud));
}

}  // namespace

Link::~Link() {
    // TakeResult is called for its free_string; the result of closing is dropped.
    TakeResult(close_session());
    sim_ble.reset();
    // The drive before the hub it talks over.
    while (!sims.empty()) sims.pop_back();
}

bool Link::StartSim(LinkOptions::SimBus bus, int node, std::string& serial_port, std::string& error) {
    const std::string node_text = std::to_string(node);
    auto start = [&](const std::vector<std::string>& options) -> const SimProcess* {
        SimStart started = StartSimProcess(options);
        if (!started.process) {
            error = started.error;
            return nullptr;
        }
        sims.push_back(std::move(started.process));
        return sims.back().get();
    };

    if (bus == LinkOptions::SimBus::Serial) {
        const SimProcess* sim = start({"--serial", "--node", node_text});
        if (!sim) return false;
        if (sim->Address().empty() || sim->Address()[0] != '/') {
            error = "unexpected output of the drive simulator: " + sim->Address();
            return false;
        }
        serial_port = sim->Address();
        return true;
    }

    const SimProcess* hub = start({"--can-hub", "0"});
    if (!hub) return false;
    const std::string address = hub->Address();
    if (address.rfind(kHubAddressPrefix, 0) != 0) {
        error = "unexpected output of the drive simulator's hub: " + address;
        return false;
    }
    if (!start({"--can", address, "--node", node_text})) return false;
    return SetSimCanHub(address, error);
}

std::unique_ptr<Link> Link::Open(const LinkOptions& options, int node, std::string& error,
                                 std::string& envelope) {
    std::unique_ptr<Link> link(new Link());
    Envelope env;
    switch (options.kind) {
        case LinkOptions::Kind::None:
            error = "no link given";
            return nullptr;
        case LinkOptions::Kind::Serial:
            env = OpenSerial(options.port, options.baud);
            break;
        case LinkOptions::Kind::Pcan:
            env = OpenCanLink(CanKind::Pcan, options.port, options.rate);
            break;
        case LinkOptions::Kind::Cxcan:
            env = OpenCanLink(CanKind::Cxcan, options.port, options.rate);
            break;
        case LinkOptions::Kind::Ble:
            env = OpenBleLink(options.port, options.ble_timeout_s);
            break;
        case LinkOptions::Kind::Sim: {
            if (options.sim == LinkOptions::SimBus::Ble) {
                std::string address;
                link->sim_ble = StartSimBle(node, address, error);
                if (!link->sim_ble) return nullptr;
                env = OpenBleLink(address, 0);
                break;
            }
            std::string port;
            if (!link->StartSim(options.sim, node, port, error)) return nullptr;
            switch (options.sim) {
                case LinkOptions::SimBus::Serial:
                    env = OpenSerial(port, 0);
                    break;
                case LinkOptions::SimBus::Pcan:
                    env = OpenCanLink(CanKind::Pcan, kSimPcanBus, kSimRate);
                    break;
                case LinkOptions::SimBus::Cxcan:
                    env = OpenCanLink(CanKind::Cxcan, kSimCxcanPort, kSimRate);
                    break;
                case LinkOptions::SimBus::Ble:
                    break;  // opened above
            }
            break;
        }
    }
    if (!env.ok) {
        error = env.error.value_or("unknown error");
        envelope = env.text;
        return nullptr;
    }
    return link;
}

}  // namespace tarvel::tool
