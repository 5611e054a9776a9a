// The bus of the end-to-end tests in this process: a hub on a free port and
// three simulated drives on it, for the whole test program.
#include <gtest/gtest.h>

#include <memory>

#include "can/can_node.h"
#include "can_e2e/bus_under_test.h"
#include "can_e2e/env.h"
#include "canbus/hub.h"
#include "drive.h"

namespace tarvel::can_e2e {

namespace {

struct Bus {
    std::unique_ptr<sim::canbus::Hub> hub;
    std::string address;
    std::unique_ptr<sim::Drive> drives[3];
    std::unique_ptr<sim::can::CanNode> nodes[3];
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
        const sim::can::CanFaults faults[3] = {{}, {true, std::nullopt}, {false, uint8_t{4}}};
        const int numbers[3] = {kNode, kForeignNode, kShortNode};
        for (int i = 0; i < 3; ++i) {
            b.drives[i] = std::make_unique<sim::Drive>(static_cast<uint8_t>(numbers[i]));
            b.nodes[i] = sim::can::CanNode::Start(*b.drives[i], b.address, faults[i], error);
            ASSERT_TRUE(b.nodes[i]) << error;
        }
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
bool HasDirectAccess() { return true; }

bool SetSilent(bool silent) {
    sim::Faults f = bus().drives[0]->GetFaults();
    f.silent = silent;
    bus().drives[0]->SetFaults(f);
    return true;
}

}  // namespace tarvel::can_e2e
