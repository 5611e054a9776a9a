// The bus of the end-to-end tests in this process: a hub on a free port and
// the simulated drives on it, for the whole test program.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "can/can_node.h"
#include "can_e2e/bus_under_test.h"
#include "can_e2e/env.h"
#include "canbus/hub.h"
#include "canbus/hub_client.h"
#include "canbus/traffic.h"
#include "drive.h"

namespace tarvel::can_e2e {

namespace {

struct Bus {
    std::unique_ptr<sim::canbus::Hub> hub;
    std::string address;
    std::unique_ptr<sim::Drive> drives[4];
    std::unique_ptr<sim::can::CanNode> nodes[4];
};

Bus& bus() {
    static Bus b;
    return b;
}

class NativeBus : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        Bus& b = bus();
        b.hub = sim::canbus::Hub::Start(0, error);
        ASSERT_TRUE(b.hub) << error;
        b.address = "127.0.0.1:" + std::to_string(b.hub->Port());
        SetEnv("TARVEL_SIM_CAN_HUB", b.address);
        // Each drive sends its boot-up as it joins; the tests begin once all
        // of them are through, so that a channel opened by a test hears only
        // what answers it.
        auto watch = sim::canbus::HubClient::Open(b.address, error);
        ASSERT_TRUE(watch) << error;
        const sim::can::CanFaults faults[4] = {{}, {true, std::nullopt}, {false, uint8_t{4}}, {}};
        const int numbers[4] = {kNode, kForeignNode, kShortNode, kSilentNode};
        for (int i = 0; i < 4; ++i) {
            b.drives[i] = std::make_unique<sim::Drive>(static_cast<uint8_t>(numbers[i]));
            if (numbers[i] == kSilentNode) {
                sim::Faults silent;
                silent.silent = true;
                b.drives[i]->SetFaults(silent);
            }
            b.nodes[i] = sim::can::CanNode::Start(*b.drives[i], b.address, faults[i], error);
            ASSERT_TRUE(b.nodes[i]) << error;
        }
        int boot_ups = 0;
        sim::canbus::Frame f;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (boot_ups < 4 && std::chrono::steady_clock::now() < until) {
            if (watch->Receive(f, 100) == sim::canbus::HubClient::Received::Frame && f.length == 1 && f.data[0] == 0 &&
                f.id >= sim::canbus::kHeartbeatBase)
                ++boot_ups;
        }
        ASSERT_EQ(boot_ups, 4) << "the drives' boot-up messages";
    }
    void TearDown() override {
        Bus& b = bus();
        for (auto& n : b.nodes) n.reset();
        for (auto& d : b.drives) d.reset();
        b.hub.reset();
    }
};

[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new NativeBus);

}  // namespace

std::string HubAddress() { return bus().address; }

std::optional<size_t> HubParticipantsSettlingAt(size_t expected) {
    // The datagrams that join and leave travel on their own. The wait stays
    // well below the time after which the hub forgets a silent participant,
    // so that only a goodbye can make a participant leave within it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    size_t n = bus().hub->GetStats().participants;
    while (n != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = bus().hub->GetStats().participants;
    }
    return n;
}

}  // namespace tarvel::can_e2e
