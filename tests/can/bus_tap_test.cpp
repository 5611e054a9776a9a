// The bus tap: what a CAN link's driver shows an observer of the bus, and
// the port through which a tool sends frames of its own and listens.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/can/bus_tap.h"
#include "driver/can/frame_driver.h"
#include "driver/cxcan/driver.h"
#include "driver/errors.h"
#include "driver/pcan/driver.h"
#include "fake_libs.h"
#include "timing.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using driver::can::BusFrame;
using driver::can::ReceivedFrame;
using Source = BusFrame::Source;

const std::vector<uint8_t> kRequest = {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0};
const std::vector<uint8_t> kAnswer = {0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0, 0};

ReceivedFrame Frame(uint32_t id, std::vector<uint8_t> data, bool extended = false, bool remote = false,
                    bool status = false) {
    ReceivedFrame f;
    f.id = id;
    f.extended = extended;
    f.remote = remote;
    f.standard_data = !extended && !remote && !status;
    f.length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), f.data.begin());
    return f;
}

// A channel whose traffic the test writes: what waits before a request, and
// what the bus brings once a request went out.
class ScriptedChannel final : public driver::can::Channel {
public:
    struct Script {
        std::mutex mu;
        std::deque<ReceivedFrame> waiting;
        std::vector<ReceivedFrame> after_send;  // queued behind each request
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
        int flushes = 0;
        int drains = 0;
        bool closed = false;
    };
    explicit ScriptedChannel(std::shared_ptr<Script> s) : s(std::move(s)) {}

    Error CheckSend() const override { return {}; }
    void Flush() override {
        std::lock_guard lock(s->mu);
        ++s->flushes;
        s->waiting.clear();
    }
    Error Send(uint32_t id, std::span<const uint8_t> data) override {
        std::lock_guard lock(s->mu);
        s->sent.push_back({id, {data.begin(), data.end()}});
        s->waiting.insert(s->waiting.end(), s->after_send.begin(), s->after_send.end());
        return {};
    }
    driver::can::PollResult Poll(std::chrono::nanoseconds) override {
        std::lock_guard lock(s->mu);
        if (s->waiting.empty()) return {};
        ReceivedFrame f = s->waiting.front();
        s->waiting.pop_front();
        return {f, {}};
    }
    bool NeedRetryOnBusError() override { return false; }
    Error Drain() override {
        std::lock_guard lock(s->mu);
        ++s->drains;
        s->waiting.clear();
        return {};
    }
    Error Close() override {
        std::lock_guard lock(s->mu);
        s->closed = true;
        return {};
    }

private:
    std::shared_ptr<Script> s;
};

constexpr driver::can::Vendor kVendor{"not initialized", "read error", 300ms, {driver::can::ForeignFramePolicy::Ids::Hex}};

// What the observer was shown, kept for the test.
class Seen {
public:
    Seen() {
        driver::can::SetBusObserver([this](const BusFrame& f) {
            std::lock_guard lock(mu);
            frames.push_back(f);
        });
    }
    ~Seen() { driver::can::SetBusObserver({}); }
    std::vector<BusFrame> Frames() {
        std::lock_guard lock(mu);
        return frames;
    }
    // "Other 701" ... in order.
    std::vector<std::string> Summary() {
        std::vector<std::string> out;
        static const char* kNames[] = {"Request", "Answer", "Sent", "Other"};
        for (const BusFrame& f : Frames()) {
            char id[16];
            std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(f.id));
            out.push_back(std::string(kNames[static_cast<int>(f.source)]) + " " + id);
        }
        return out;
    }

private:
    std::mutex mu;
    std::vector<BusFrame> frames;
};

std::unique_ptr<driver::can::FrameDriver> Driver(const std::shared_ptr<ScriptedChannel::Script>& script) {
    return std::make_unique<driver::can::FrameDriver>(std::make_unique<ScriptedChannel>(script), kVendor, 0ns);
}

TEST(BusTap, WithoutAnObserverTheChannelIsUntouchedAndNoBusIsOpen) {
    auto script = std::make_shared<ScriptedChannel::Script>();
    auto channel = std::make_unique<ScriptedChannel>(script);
    auto* raw = channel.get();
    EXPECT_EQ(driver::can::TapChannel(std::move(channel)).get(), raw);
    auto d = Driver(script);
    EXPECT_EQ(driver::can::OpenedBus(), nullptr);
}

TEST(BusTap, TheObserverSeesEveryFrameOfAnExchangeInTheOrderMet) {
    Seen seen;
    auto script = std::make_shared<ScriptedChannel::Script>();
    // Before the request: a heartbeat and a late answer of an earlier
    // exchange, which the driver would drop; after it a PDO, an EMCY, the
    // answer, and a second answer of the same node.
    script->waiting = {Frame(0x701, {0x05}), Frame(0x581, kAnswer)};
    script->after_send = {Frame(0x181, {1, 2}),  Frame(0x081, {0x10, 0x23, 0x03, 0, 0, 0, 0, 0}),
                          Frame(0x581, kAnswer), Frame(0x581, kAnswer)};
    auto d = Driver(script);
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    ASSERT_FALSE(d->Drain());
    EXPECT_EQ(seen.Summary(), (std::vector<std::string>{"Other 701", "Other 581", "Request 601", "Other 181",
                                                        "Other 81", "Answer 581", "Other 581"}));
    const auto frames = seen.Frames();
    EXPECT_EQ(std::vector<uint8_t>(frames[2].data.begin(), frames[2].data.end()), kRequest);
    EXPECT_EQ(frames[3].length, 2);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i - 1].at, frames[i].at);
    // What the observer was shown was still cleared from the channel.
    EXPECT_EQ(script->flushes, 1);
    EXPECT_EQ(script->drains, 1);
}

TEST(BusTap, FramesOfOtherKindsAreShownAsWhatTheyAre) {
    Seen seen;
    auto script = std::make_shared<ScriptedChannel::Script>();
    script->after_send = {Frame(0x581, kAnswer, true), Frame(0x581, {}, false, true), Frame(0x581, {}, false, false, true),
                          Frame(0x581, kAnswer)};
    auto d = Driver(script);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    const auto frames = seen.Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[1].extended && !frames[1].remote && !frames[1].status);
    EXPECT_TRUE(!frames[2].extended && frames[2].remote && !frames[2].status);
    EXPECT_TRUE(!frames[3].extended && !frames[3].remote && frames[3].status);
    EXPECT_EQ(seen.Summary()[1], "Other 581");
    EXPECT_EQ(seen.Summary()[4], "Answer 581");
}

TEST(BusTap, WhatWaitsIsReadOutOnlyUpToABound) {
    Seen seen;
    auto script = std::make_shared<ScriptedChannel::Script>();
    for (int i = 0; i < 5000; ++i) script->waiting.push_back(Frame(0x181, {}));
    script->after_send = {Frame(0x581, kAnswer)};
    auto d = Driver(script);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    EXPECT_EQ(seen.Frames().size(), 4096u + 2);  // the rest was cleared unread
}

TEST(BusTap, ThePortSendsTheToolsOwnFramesAndListens) {
    Seen seen;
    auto script = std::make_shared<ScriptedChannel::Script>();
    auto d = Driver(script);
    auto bus = driver::can::OpenedBus();
    ASSERT_NE(bus, nullptr);
    const uint8_t start_all[] = {0x01, 0x00};
    ASSERT_FALSE(bus->Send(0x000, start_all));
    const uint8_t nine[9] = {};
    EXPECT_EQ(bus->Send(0x000, nine).Message(), "not a standard CAN data frame of at most 8 bytes");
    EXPECT_EQ(bus->Send(0x800, start_all).Message(), "not a standard CAN data frame of at most 8 bytes");
    ASSERT_EQ(script->sent.size(), 1u);
    EXPECT_EQ(script->sent[0].first, 0u);
    EXPECT_EQ(script->sent[0].second, (std::vector<uint8_t>{0x01, 0x00}));
    {
        std::lock_guard lock(script->mu);
        script->waiting = {Frame(0x701, {0x00}), Frame(0x701, {0x7F})};
    }
    const auto took = TimeOf([&] { EXPECT_FALSE(bus->Listen(std::chrono::steady_clock::now() + 100ms)); });
    EXPECT_ABOUT(took, 100ms);
    EXPECT_EQ(seen.Summary(), (std::vector<std::string>{"Sent 0", "Other 701", "Other 701"}));
    EXPECT_EQ(seen.Frames()[0].length, 2);
    // Once the link has closed its port refuses, and no bus is open.
    ASSERT_FALSE(d->Close());
    EXPECT_TRUE(script->closed);
    EXPECT_EQ(driver::can::OpenedBus(), nullptr);
    EXPECT_EQ(bus->Send(0x000, start_all).Message(), "the CAN link is closed");
    EXPECT_EQ(bus->Listen(std::chrono::steady_clock::now() + 10ms).Message(), "the CAN link is closed");
}

TEST(BusTap, TheOpenedBusIsThatOfTheLinkOpenedLast) {
    Seen seen;
    auto first = std::make_shared<ScriptedChannel::Script>();
    auto second = std::make_shared<ScriptedChannel::Script>();
    auto a = Driver(first);
    auto b = Driver(second);
    const uint8_t nmt[] = {0x82, 0x05};
    ASSERT_FALSE(driver::can::OpenedBus()->Send(0, nmt));
    EXPECT_TRUE(first->sent.empty());
    EXPECT_EQ(second->sent.size(), 1u);
    b.reset();
    EXPECT_EQ(driver::can::OpenedBus(), nullptr);
}

// Each vendor's channel says which kind a frame is.
TEST(BusTap, BothVendorsTellExtendedAndRemoteFrames) {
    Seen seen;
    auto pcan = std::make_shared<FakePcanLib>();
    driver::pcan::Driver p(pcan, std::make_shared<const driver::pcan::Config>(driver::pcan::Config{0x51, 500000, 0ns}));
    pcan->QueueFrame(0x12345, {1}, 1, driver::pcan::PCAN_MESSAGE_EXTENDED);
    pcan->QueueFrame(0x181, {}, 0, driver::pcan::PCAN_MESSAGE_RTR);
    auto cxcan = std::make_shared<FakeCxcanLib>();
    driver::cxcan::Driver c(cxcan,
                            std::make_shared<const driver::cxcan::Config>(driver::cxcan::Config{4, 0, "CAN1", 500000, 0ns}));
    cxcan->QueueFrame(0x12345, {1}, 1, true, false);
    cxcan->QueueFrame(0x181, {}, 0, false, true);
    for (auto* d : std::initializer_list<driver::can::FrameDriver*>{&p, &c}) {
        EXPECT_EQ(d->Write(1, kRequest).error, driver::Errors().NoAcknowledge);
    }
    std::vector<std::string> kinds;
    for (const BusFrame& f : seen.Frames()) {
        if (f.source != Source::Other) continue;
        kinds.push_back(std::to_string(f.id) + (f.extended ? " extended" : "") + (f.remote ? " remote" : "") +
                        (f.status ? " status" : ""));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"74565 extended", "385 remote", "74565 extended", "385 remote"}));
}

}  // namespace
}  // namespace tarvel::testing
