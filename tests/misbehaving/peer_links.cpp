#include "misbehaving/peer_links.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "api/call_frame.h"
#include "api/session.h"
#include "ble/gatt_layout.h"
#include "ble/peripheral.h"
#include "canbus/hub.h"
#include "canbus/hub_client.h"
#include "link/client.h"
#include "platform/sim/ble_sim.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::misbehaving {

namespace {

using namespace std::chrono_literals;
using tarvel::testing::C;
using tarvel::testing::Take;

// ---- serial: the peer on the master side of a pseudo-terminal ----

class SerialPeerLink final : public PeerLink {
public:
    SerialPeerLink(ScriptedPeer& peer, int master, int slave, std::string name)
        : peer_(peer), master_(master), slave_(slave), name_(std::move(name)), emitter_([this](const Emission& e) {
              Send(SerialBytes(e));
          }) {
        // The far end goes away, as an unplugged adapter would. Serve runs
        // on the reader thread, so the descriptor is not in use meanwhile.
        peer_.hang_up = [this] {
            std::lock_guard lock(mu_);
            ::close(master_);
            master_ = -1;
        };
        reader_ = std::thread([this] { Read(); });
    }
    ~SerialPeerLink() override {
        stop_ = true;
        reader_.join();
        peer_.hang_up = nullptr;
        std::lock_guard lock(mu_);
        if (master_ >= 0) ::close(master_);
        // Kept open until now so that a host closing its end is no hang-up to the peer.
        ::close(slave_);
    }

    std::string Open() override { return Take(create_serial_port(C(name_), 115200)); }
    std::chrono::milliseconds AnswerWait() const override { return 300ms; }
    // Written to the master is in the slave's input at once.
    bool Settle() override { return emitter_.WaitIdle(30s); }

private:
    void Read() {
        FrameReader reader;
        while (!stop_) {
            int fd;
            {
                std::lock_guard lock(mu_);
                fd = master_;
            }
            if (fd < 0) return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                // The host has not opened its end yet, or closed it: no data for now.
                std::this_thread::sleep_for(5ms);
                continue;
            }
            for (const Request& r : reader.Feed(std::span(buffer, static_cast<size_t>(n)))) {
                emitter_.Schedule(peer_.Serve(r));
            }
        }
    }

    void Send(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(mu_);
        size_t done = 0;
        while (master_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return;
            }
        }
    }

    ScriptedPeer& peer_;
    std::mutex mu_;
    int master_;
    const int slave_;
    const std::string name_;
    std::atomic<bool> stop_{false};
    Emitter emitter_;
    std::thread reader_;
};

std::unique_ptr<PeerLink> NewSerialPeerLink(ScriptedPeer& peer, std::string& error) {
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error = "openpty failed";
        return nullptr;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::make_unique<SerialPeerLink>(peer, master, slave, name);
}

// ---- CAN: a hub of its own, the peer a participant on it ----

constexpr uint32_t kRequestBase = 0x600;
constexpr uint32_t kAnswerBase = 0x580;
// A participant that only listens says it is there well within the hub's forgetting time.
constexpr auto kAnnouncePeriod = 500ms;

class CanPeerLink final : public PeerLink {
public:
    CanPeerLink(bool pcan, ScriptedPeer& peer, std::unique_ptr<sim::canbus::Hub> hub,
                std::unique_ptr<sim::canbus::HubClient> client)
        : pcan_(pcan),
          peer_(peer),
          hub_(std::move(hub)),
          client_(std::move(client)),
          emitter_([this](const Emission& e) { Send(e); }),
          reader_([this] { Read(); }) {}
    ~CanPeerLink() override {
        stop_ = true;
        reader_.join();
    }

    std::string Open() override {
        return Take(pcan_ ? create_pcan_port(C("USB0"), C("500K")) : create_cxcan_port(C("CAN1"), C("500K")));
    }
    std::chrono::milliseconds AnswerWait() const override { return 300ms; }
    bool Settle() override {
        if (!emitter_.WaitIdle(30s)) return false;
        // The hub forwards on its own thread: settled once it has been quiet a while.
        uint64_t frames = hub_->GetStats().frames;
        for (int round = 0; round < 100; ++round) {
            std::this_thread::sleep_for(10ms);
            const uint64_t now = hub_->GetStats().frames;
            if (now == frames) return true;
            frames = now;
        }
        return false;
    }

private:
    void Read() {
        auto announced = std::chrono::steady_clock::now();
        while (!stop_) {
            if (std::chrono::steady_clock::now() - announced >= kAnnouncePeriod) {
                client_->Announce();
                announced = std::chrono::steady_clock::now();
            }
            sim::canbus::Frame frame;
            if (client_->Receive(frame, 50) != sim::canbus::HubClient::Received::Frame) continue;
            if (frame.extended || frame.remote || frame.length != 8) continue;
            if (frame.id < kRequestBase || frame.id > kRequestBase + 0x7F) continue;
            Request r;
            r.node = static_cast<uint8_t>(frame.id - kRequestBase);
            std::copy_n(frame.data.begin(), r.sdo.size(), r.sdo.begin());
            emitter_.Schedule(peer_.Serve(r));
        }
    }

    void Send(const Emission& e) {
        if (!e.raw.empty()) return;  // bytes without a frame have no place on a bus
        sim::canbus::Frame frame = sim::canbus::DataFrame(kAnswerBase + e.node, e.sdo);
        frame.extended = e.extended;
        frame.remote = e.remote;
        if (e.remote) frame.data.fill(0);
        client_->Send(frame);
    }

    const bool pcan_;
    ScriptedPeer& peer_;
    std::unique_ptr<sim::canbus::Hub> hub_;
    std::unique_ptr<sim::canbus::HubClient> client_;
    std::atomic<bool> stop_{false};
    Emitter emitter_;
    std::thread reader_;
};

std::unique_ptr<PeerLink> NewCanPeerLink(bool pcan, ScriptedPeer& peer, std::string& error) {
    auto hub = sim::canbus::Hub::Start(0, error);
    if (!hub) return nullptr;
    const std::string address = "127.0.0.1:" + std::to_string(hub->Port());
    // The simulated vendor libraries join the hub this names when a channel opens.
    setenv("TARVEL_SIM_CAN_HUB", address.c_str(), 1);
    auto client = sim::canbus::HubClient::Open(address, error);
    if (!client) return nullptr;
    return std::make_unique<CanPeerLink>(pcan, peer, std::move(hub), std::move(client));
}

// ---- Bluetooth LE: the peer as a peripheral of the simulated stack ----

constexpr char kBleAddress[] = "01:23:45:67:89:AB";

class BlePeerLink final : public PeerLink {
public:
    explicit BlePeerLink(ScriptedPeer& peer)
        : peer_(peer),
          peripheral_(platform::sim::ProcessPlatform().AddPeripheral(
              sim::ble::DrivePeripheralDescription(sim::ble::PeripheralOptions{}))),
          emitter_(
              [this](const Emission& e) { peripheral_->Notify(sim::ble::kAnswerCharacteristic, SerialBytes(e)); }) {
        peripheral_->SetWriteHandler([this](const platform::ble::Guid& characteristic,
                                            const std::vector<uint8_t>& bytes, platform::ble::WriteOption) {
            if (characteristic != sim::ble::kRequestCharacteristic) return;
            std::lock_guard lock(mu_);
            for (const Request& r : reader_.Feed(bytes)) emitter_.Schedule(peer_.Serve(r));
        });
    }
    ~BlePeerLink() override {
        peripheral_->SetWriteHandler(nullptr);
        // A write being handled right now ends before what it uses goes (the peer goes either way).
        static_cast<void>(platform::sim::ProcessPlatform().WaitIdle(5s));
        platform::sim::ProcessPlatform().RemovePeripheral(sim::ble::PeripheralOptions{}.address);
    }

    std::string Open() override {
        return Take(api::Call({}, api::NoChecks, [&](api::Client*, std::monostate&) {
            return api::Completed(api::InstallSession(
                link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{kBleAddress}}),
                api::NodeField::kNodeByte));
        }));
    }
    std::chrono::milliseconds AnswerWait() const override { return 2000ms; }
    // The stack hands each notification to the link at once: within a second
    // of the last one's going out, nothing is on its way any more (a link
    // that held the stack's thread would keep values back for seconds).
    bool Settle() override { return emitter_.WaitIdle(30s) && platform::sim::ProcessPlatform().WaitIdle(1s); }

private:
    ScriptedPeer& peer_;
    std::shared_ptr<platform::sim::Peripheral> peripheral_;
    std::mutex mu_;
    FrameReader reader_;
    Emitter emitter_;
};

}  // namespace

std::unique_ptr<PeerLink> NewPeerLink(Kind kind, ScriptedPeer& peer, std::string& error) {
    switch (kind) {
        case Kind::Serial: return NewSerialPeerLink(peer, error);
        case Kind::Pcan: return NewCanPeerLink(true, peer, error);
        case Kind::Cxcan: return NewCanPeerLink(false, peer, error);
        case Kind::Ble: return std::make_unique<BlePeerLink>(peer);
    }
    error = "unknown link";
    return nullptr;
}

}  // namespace tarvel::misbehaving
