// The serial and CAN links' drives in this process: each serial drive on a
// pseudo-terminal of its own, the CAN drives on a hub at a free port, which
// the simulated vendor libraries find through TARVEL_SIM_CAN_HUB.
#include <cstdlib>

#include "can/can_node.h"
#include "canbus/hub.h"
#include "drive.h"
#include "links/drives.h"
#include "posix/pty_server.h"

namespace tarvel::links {

namespace {

sim::Faults Mute() {
    sim::Faults f;
    f.silent = true;
    return f;
}

struct PtyDrives {
    sim::Drive answering{1};
    sim::Drive silent{1};
    std::unique_ptr<sim::PtyServer> answering_server;
    std::unique_ptr<sim::PtyServer> silent_server;
};

struct HubDrives {
    sim::Drive answering{1};
    sim::Drive silent{kCanSilentNode};
    std::unique_ptr<sim::canbus::Hub> hub;
    std::unique_ptr<sim::can::CanNode> answering_node;
    std::unique_ptr<sim::can::CanNode> silent_node;

    ~HubDrives() {
        // The nodes leave the bus before it goes.
        answering_node.reset();
        silent_node.reset();
        hub.reset();
    }
};

}  // namespace

bool StartSerialDrives(SerialDrives& drives, std::string& error) {
    auto pty = std::make_shared<PtyDrives>();
    pty->silent.SetFaults(Mute());
    pty->answering_server = sim::PtyServer::Start(pty->answering, "", error);
    if (!pty->answering_server) return false;
    pty->silent_server = sim::PtyServer::Start(pty->silent, "", error);
    if (!pty->silent_server) return false;
    drives.answering_port = pty->answering_server->Path();
    drives.silent_port = pty->silent_server->Path();
    drives.missing_port = "/dev/no/such/port";
    drives.direct = &pty->answering;
    drives.running = pty;
    return true;
}

bool StartCanBus(CanBus& bus, std::string& error) {
    auto on_hub = std::make_shared<HubDrives>();
    on_hub->silent.SetFaults(Mute());
    on_hub->hub = sim::canbus::Hub::Start(0, error);
    if (!on_hub->hub) return false;
    const std::string address = "127.0.0.1:" + std::to_string(on_hub->hub->Port());
    setenv("TARVEL_SIM_CAN_HUB", address.c_str(), 1);
    on_hub->answering_node = sim::can::CanNode::Start(on_hub->answering, address, {}, error);
    if (!on_hub->answering_node) return false;
    on_hub->silent_node = sim::can::CanNode::Start(on_hub->silent, address, {}, error);
    if (!on_hub->silent_node) return false;
    bus.direct = &on_hub->answering;
    bus.running = on_hub;
    return true;
}

}  // namespace tarvel::links
