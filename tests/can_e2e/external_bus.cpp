// The bus of the end-to-end tests under Wine: hub and drives are native
// processes started by the wrapper script, which names the hub in
// TARVEL_SIM_CAN_HUB.
#include <gtest/gtest.h>

#include <cstdlib>

#include "can_e2e/bus_under_test.h"

namespace tarvel::can_e2e {

namespace {
struct BusCheck : ::testing::Environment {
    void SetUp() override { ASSERT_FALSE(HubAddress().empty()) << "TARVEL_SIM_CAN_HUB names no hub"; }
};
[[maybe_unused]] ::testing::Environment* const checked = ::testing::AddGlobalTestEnvironment(new BusCheck);
}  // namespace

std::string HubAddress() {
    const char* address = std::getenv("TARVEL_SIM_CAN_HUB");
    return address ? address : "";
}

std::optional<size_t> HubParticipantsSettlingAt(size_t) { return std::nullopt; }

}  // namespace tarvel::can_e2e
