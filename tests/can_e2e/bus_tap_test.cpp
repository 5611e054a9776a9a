// A CAN link tapped by a bus observer, end to end: the exchanges' frames
// (their flush and send on the writer thread, the answer polled on the
// caller's) and the traffic beside them reach the observer, and the link's
// bus port sends a frame of its own and listens, over both adapters.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "can_e2e/bus_under_test.h"
#include "canbus/traffic.h"
#include "driver/can/bus_tap.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::can_e2e {
namespace {

using namespace std::chrono_literals;
using driver::can::BusFrame;
using tarvel::testing::C;
using tarvel::testing::Ok;
using tarvel::testing::OkInt;
using tarvel::testing::Take;

constexpr int kTestReadOnly = 0x212000;

class TappedLink : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        driver::can::SetBusObserver([this](const BusFrame& f) {
            std::lock_guard lock(mu);
            frames.push_back(f);
        });
        const std::string port = GetParam();
        ASSERT_EQ(Take(port == "USB0" ? create_pcan_port(C(port), C("500K")) : create_cxcan_port(C(port), C("500K"))),
                  Ok());
    }
    void TearDown() override {
        EXPECT_EQ(Take(close_session()), Ok());
        driver::can::SetBusObserver({});
    }
    size_t Count(BusFrame::Source source, uint32_t id) {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (const BusFrame& f : frames) n += f.source == source && f.id == id;
        return n;
    }

    std::mutex mu;
    std::vector<BusFrame> frames;
};

TEST_P(TappedLink, ShowsItsExchangesAndTheTrafficBesideThem) {
    std::string error;
    auto traffic = sim::canbus::TrafficSource::Start(HubAddress(), {kTrafficNode, 1ms, 1ms}, error);
    ASSERT_TRUE(traffic) << error;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Take(read_int(kNode, kTestReadOnly, C("U32"))), OkInt(0x12345678));
    EXPECT_EQ(Count(BusFrame::Source::Request, 0x600 + kNode), 50u);
    EXPECT_EQ(Count(BusFrame::Source::Answer, 0x580 + kNode), 50u);
    EXPECT_GT(Count(BusFrame::Source::Other, 0x700 + kTrafficNode), 0u);

    auto bus = driver::can::OpenedBus();
    ASSERT_NE(bus, nullptr);
    const uint8_t pre_operational[] = {0x80, kTrafficNode};
    ASSERT_FALSE(bus->Send(0x000, pre_operational));
    const size_t heartbeats = Count(BusFrame::Source::Other, 0x700 + kTrafficNode);
    ASSERT_FALSE(bus->Listen(std::chrono::steady_clock::now() + 100ms));
    EXPECT_EQ(Count(BusFrame::Source::Sent, 0x000), 1u);
    EXPECT_GT(Count(BusFrame::Source::Other, 0x700 + kTrafficNode), heartbeats);
    // The link goes on answering after the port's use.
    EXPECT_EQ(Take(read_int(kNode, kTestReadOnly, C("U32"))), OkInt(0x12345678));
}

INSTANTIATE_TEST_SUITE_P(Adapters, TappedLink, ::testing::Values("USB0", "CAN1"),
                         [](const auto& info) { return std::string(info.param) == "USB0" ? "Pcan" : "Cxcan"; });

}  // namespace
}  // namespace tarvel::can_e2e
