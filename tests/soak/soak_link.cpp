/*
 * Builds the far end of each link in this process (pseudo-terminals, a virtual CAN bus or a
 * Bluetooth LE peripheral) and makes the near end the process's session. MakeLink starts the far
 * end where the kind needs it and hands back a link that is not yet open; the caller then uses
 * Open and Replace. Each link owns one drive that serves all its connections, so a replaced
 * session still talks to the same drive object.
 */
#include "soak/soak_link.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "api/session.h"
#include "ble/peripheral.h"
#include "can/can_node.h"
#include "canbus/hub.h"
#include "canbus/hub_client.h"
#include "link/client.h"
#include "platform/sim/ble_sim.h"
#include "posix/pty_server.h"
#include "tarvel/tarvel.h"

namespace tarvel::soak {

namespace {

// The error text of a create's envelope, empty when it succeeded.
std::string CreateFailure(char* result) {
    // Copied before the result is freed. A failure comes back as the whole envelope, not just its
    // error member.
    std::string text = result;
    free_string(result);
    if (text.rfind(R"({"ok":true)", 0) == 0) return "";
    return text;
}

// The C API takes char*, so the const is cast away. The pointer is good only while the string
// lives; a temporary made in the call's arguments lasts until that call returns.
char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

class SerialLink final : public SoakLink {
public:
    bool Start(std::string& error) {
        // Both servers share one drive. The second is tried only when the first started, so error
        // keeps the text of the first failure.
        first_ = sim::PtyServer::Start(drive_, "", error);
        second_ = first_ ? sim::PtyServer::Start(drive_, "", error) : nullptr;
        return first_ && second_;
    }
    std::string Name() const override { return "serial"; }
    sim::Drive& Drive() override { return drive_; }
    std::string Open() override { return OpenPort(first_->Path()); }
    std::string Replace() override {
        // Each call switches to the other terminal: first, second, first. The switch stays even
        // when the open fails.
        on_first_ = !on_first_;
        return OpenPort(on_first_ ? first_->Path() : second_->Path());
    }
    bool ByteStream() const override { return true; }

private:
    std::string OpenPort(const std::string& path) { return CreateFailure(create_serial_port(C(path), 115200)); }

    // Declared before the servers that are given it, so it is destroyed after them.
    sim::Drive drive_{1};
    std::unique_ptr<sim::PtyServer> first_, second_;
    bool on_first_ = true;
};

// Heartbeats of other nodes and a process data object, as on a real bus.
class BusTraffic {
public:
    bool Start(const std::string& hub, std::string& error) {
        // The client must be open before the thread starts, because Run sends through it without
        // checking.
        client_ = sim::canbus::HubClient::Open(hub, error);
        if (!client_) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~BusTraffic() {
        // The thread uses the members, so it is stopped and joined before they go. It is not
        // joinable when Start failed or was never called.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        const uint8_t operational[] = {0x05};
        const uint8_t pdo[] = {0x37, 0x06, 0, 0, 0x10, 0x27, 0, 0};
        for (unsigned tick = 0; !stop_; ++tick) {
            client_->Send(sim::canbus::DataFrame(0x181, pdo));
            // Every tenth tick, so these two go out about every 20 ms and the frame above about
            // every 2 ms.
            if (tick % 10 == 0) {
                client_->Send(sim::canbus::DataFrame(0x705, operational));
                client_->Send(sim::canbus::DataFrame(0x702, operational));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::unique_ptr<sim::canbus::HubClient> client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class CanLink final : public SoakLink {
public:
    explicit CanLink(bool pcan_first) : pcan_(pcan_first) {}
    ~CanLink() override {
        // Taken down in the reverse order of Start: the traffic and the node are clients of the
        // hub, so the hub goes last.
        traffic_.reset();
        node_.reset();
        hub_.reset();
    }
    bool Start(std::string& error) {
        hub_ = sim::canbus::Hub::Start(0, error);
        if (!hub_) return false;
        // The hub was started with port 0, so the port it really has is read back here for the
        // node, the traffic and the adapters.
        const std::string address = "127.0.0.1:" + std::to_string(hub_->Port());
        // The simulated vendor libraries of this variant find the bus here.
        static std::string variable;
        // putenv keeps the pointer instead of a copy, so the text has to outlive this call and
        // even this link; hence the static string.
        variable = "TARVEL_SIM_CAN_HUB=" + address;
        putenv(variable.data());
        node_ = sim::can::CanNode::Start(drive_, address, {}, error);
        if (!node_) return false;
        traffic_ = std::make_unique<BusTraffic>();
        return traffic_->Start(address, error);
    }
    std::string Name() const override { return pcan_first_ ? "pcan" : "cxcan"; }
    sim::Drive& Drive() override { return drive_; }
    std::string Open() override { return OpenAdapter(); }
    std::string Replace() override {
        // Changes to the other vendor's adapter on the same bus, so the new session reaches the
        // same node.
        pcan_ = !pcan_;
        return OpenAdapter();
    }
    bool ByteStream() const override { return false; }

private:
    std::string OpenAdapter() {
        return CreateFailure(pcan_ ? create_pcan_port(C("USB0"), C("500K")) : create_cxcan_port(C("CAN1"), C("500K")));
    }

    const bool pcan_first_ = pcan_;
    bool pcan_;
    sim::Drive drive_{1};
    std::unique_ptr<sim::canbus::Hub> hub_;
    std::unique_ptr<sim::can::CanNode> node_;
    std::unique_ptr<BusTraffic> traffic_;
};

class BleLink final : public SoakLink {
public:
    BleLink() : peripheral_(drive_, platform::sim::ProcessPlatform()) {}
    std::string Name() const override { return "ble"; }
    sim::Drive& Drive() override { return drive_; }
    std::string Open() override {
        // Installed directly and not through a C create call, so a failure is an Error with its
        // own message, and there is no envelope to read or free.
        const Error failed = api::InstallSession(
            link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{"01:23:45:67:89:AB"}}),
            api::NodeField::kNodeByte);
        return failed ? failed.Message() : "";
    }
    std::string Replace() override {
        // The peripheral takes one connection: the old link goes first.
        close_session_result();
        return Open();
    }
    bool ByteStream() const override { return true; }

private:
    static void close_session_result() { free_string(close_session()); }

    // Must stay above peripheral_, whose constructor takes it.
    sim::Drive drive_{1};
    sim::ble::DrivePeripheral peripheral_;
};

}  // namespace

// When a Start fails, the half-built link is destroyed here and error holds the reason. The
// Bluetooth LE link has no start that could fail.
std::unique_ptr<SoakLink> MakeLink(const std::string& kind, std::string& error) {
    if (kind == "serial") {
        auto link = std::make_unique<SerialLink>();
        if (!link->Start(error)) return nullptr;
        return link;
    }
    if (kind == "pcan" || kind == "cxcan") {
        auto link = std::make_unique<CanLink>(kind == "pcan");
        if (!link->Start(error)) return nullptr;
        return link;
    }
    if (kind == "ble") return std::make_unique<BleLink>();
    error = "unknown link kind '" + kind + "' (serial, pcan, cxcan, ble)";
    return nullptr;
}

}  // namespace tarvel::soak
