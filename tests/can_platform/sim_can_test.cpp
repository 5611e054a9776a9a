// The simulated drive on the virtual CAN bus: its CAN framing with the faults,
// and SDO exchanges through a hub, started as tarvel-drive-sim starts them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "can/can_framing.h"
#include "can/can_node.h"
#include "canbus/hub.h"
#include "canbus/hub_client.h"
#include "objects.h"
#include "options.h"
#include "transport.h"

namespace tarvel::sim::can {
namespace {

using canbus::DataFrame;
using canbus::Frame;
using canbus::HubClient;

// Read request (0x40) for an object, as the host sends it.
Frame ReadRequest(uint32_t id, uint32_t od) {
    // The object index goes out low byte first, followed by the subindex: index 0x6061 with
    // subindex 0 gives 40 61 60 00 and four zero bytes.
    const uint8_t data[8] = {
        0x40, static_cast<uint8_t>(IndexOf(od)), static_cast<uint8_t>(IndexOf(od) >> 8), SubOf(od), 0, 0, 0, 0};
    return DataFrame(id, data);
}

TEST(CanFraming, AnswersItsOwnSdoRequestOnly) {
    Drive drive(5);
    CanFraming framing(drive, {});
    auto out = framing.Handle(ReadRequest(0x605, objects::kModeDisplay));
    // Node 5 is asked on 0x600 + 5 and answers on 0x580 + 5. In the answer 0x4F announces one byte
    // of data, here the value 1, and the index and subindex are repeated from the request.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, DataFrame(0x585, std::array<uint8_t, 8>{0x4F, 0x61, 0x60, 0x00, 1, 0, 0, 0}));
    EXPECT_EQ(out[0].pause.count(), 0);

    Frame extended = ReadRequest(0x605, objects::kModeDisplay);
    extended.extended = true;
    Frame remote = ReadRequest(0x605, objects::kModeDisplay);
    remote.remote = true;
    Frame short_request = ReadRequest(0x605, objects::kModeDisplay);
    // The eight data bytes stay in place and just the length says 7, so the framing has to go by
    // the length.
    short_request.length = 7;
    const Frame ignored[] = {
        ReadRequest(0x601, objects::kModeDisplay),  // another node's request
        ReadRequest(0x585, objects::kModeDisplay),  // an answer identifier
        ReadRequest(0x705, objects::kModeDisplay), extended, remote, short_request,
    };
    for (const Frame& f : ignored) EXPECT_TRUE(framing.Handle(f).empty()) << std::hex << f.id;
}

TEST(CanFraming, FaultsShapeTheAnswer) {
    const Frame request = ReadRequest(0x601, objects::kModeDisplay);
    const std::array<uint8_t, 8> answer{0x4F, 0x61, 0x60, 0x00, 1, 0, 0, 0};

    struct Case {
        const char* what;
        Faults faults;
        CanFaults can;
        std::vector<uint32_t> ids;  // identifiers sent, in order
        uint8_t answer_length;
    };
    // Faults set on the drive and CanFaults given to the framing are separate, so the cases can
    // combine them, as the last one does.
    Faults delay;
    delay.answer_delay = std::chrono::milliseconds(40);
    Faults silent;
    silent.silent = true;
    Faults wrong_node;
    wrong_node.wrong_node = true;
    // The wrong node is the drive's own number plus one, so node 1 answers on 0x582. A foreign
    // frame goes out ahead of the answer. An answer length of 0 is still a frame with its
    // identifier, unlike silence, where nothing is sent.
    const Case cases[] = {
        {"none", {}, {}, {0x581}, 8},
        {"delay", delay, {}, {0x581}, 8},
        {"silent", silent, {}, {}, 0},
        {"wrong node", wrong_node, {}, {0x582}, 8},
        {"foreign frame", {}, {true, std::nullopt}, {0x181, 0x581}, 8},
        {"short length", {}, {false, uint8_t{4}}, {0x581}, 4},
        {"delayed foreign frame, short", delay, {true, uint8_t{0}}, {0x181, 0x581}, 0},
    };
    for (const Case& c : cases) {
        Drive drive(1);
        drive.SetFaults(c.faults);
        CanFraming framing(drive, c.can);
        auto out = framing.Handle(request);
        ASSERT_EQ(out.size(), c.ids.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].frame.id, c.ids[i]) << c.what;
        // The silent case ends here, since front() and back() below need at least one frame.
        if (out.empty()) continue;
        // The delay comes before the first frame; the answer is the last.
        EXPECT_EQ(out.front().pause, c.faults.answer_delay) << c.what;
        const Frame& reply = out.back().frame;
        EXPECT_EQ(reply.length, c.answer_length) << c.what;
        for (size_t i = 0; i < 8; ++i) {
            // Bytes beyond the shortened length must be zero. With length 4 the frame keeps 4F 61
            // 60 00 and loses the value 1 in byte 4.
            EXPECT_EQ(reply.data[i], i < reply.length ? answer[i] : 0) << c.what << " byte " << i;
        }
    }
}

TEST(CanFraming, GarbageReplacesTheAnswersData) {
    Drive drive(1);
    Faults garbage;
    garbage.garbage = 8;
    drive.SetFaults(garbage);
    CanFraming framing(drive, {});
    auto out = framing.Handle(ReadRequest(0x601, objects::kModeDisplay));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame.id, 0x581u);
    // The garbage bytes aren't fixed, so the test just asks that they differ from the proper
    // answer; the identifier above stays correct.
    EXPECT_NE(out[0].frame.data, (std::array<uint8_t, 8>{0x4F, 0x61, 0x60, 0x00, 1, 0, 0, 0}));
}

// A host's side of the bus: sends a request and takes the frames that come back.
class OnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system choose a free port, so the address must be built from what the
        // hub reports afterwards.
        hub = canbus::Hub::Start(0, error);
        ASSERT_TRUE(hub) << error;
        address = "127.0.0.1:" + std::to_string(hub->Port());
        host = HubClient::Open(address, error);
        ASSERT_TRUE(host) << error;
    }

    // Participants come and go (a node that ends says goodbye) by datagrams of their own.
    void WaitForParticipants(size_t n) {
        // Polls with a time limit, so a participant that never arrives or never leaves fails the
        // test instead of hanging it. The steady clock keeps the limit independent of changes to
        // the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (hub->GetStats().participants != n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(hub->GetStats().participants, n);
    }

    // The boot-up message of `node`: the first frame a node sends when it joins the bus.
    void ExpectBootUp(uint32_t node) {
        Frame f;
        ASSERT_EQ(host->Receive(f, 2000), HubClient::Received::Frame);
        EXPECT_EQ(f, DataFrame(0x700 + node, std::array<uint8_t, 1>{0x00}));
    }

    // Every frame that arrives within `window`.
    std::vector<Frame> Collect(std::chrono::milliseconds window) {
        std::vector<Frame> got;
        Frame f;
        const auto until = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < until) {
            if (host->Receive(f, 10) == HubClient::Received::Frame) got.push_back(f);
        }
        return got;
    }

    // Sends one request and collects up to the given number of frames. Each wait may take 2000 ms,
    // and a timeout ends the collection early, so callers must check the size before they index
    // the result.
    std::vector<Frame> Exchange(const Frame& request, size_t frames) {
        EXPECT_TRUE(host->Send(request));
        std::vector<Frame> got;
        Frame f;
        while (got.size() < frames && host->Receive(f, 2000) == HubClient::Received::Frame) got.push_back(f);
        return got;
    }

    // Members are destroyed in reverse order, so the host goes before the hub it talks to.
    std::unique_ptr<canbus::Hub> hub;
    std::string address;
    std::unique_ptr<HubClient> host;
};

TEST_F(OnTheBus, DriveAnswersAnSdoRead) {
    Drive drive(3);
    std::string error;
    auto node = CanNode::Start(drive, address, {}, error);
    ASSERT_TRUE(node) << error;
    WaitForParticipants(2);
    ExpectBootUp(3);
    auto got = Exchange(ReadRequest(0x603, objects::kProfileVelocity), 1);
    ASSERT_EQ(got.size(), 1u);
    // U32 163840 = 0x00028000
    EXPECT_EQ(got[0], DataFrame(0x583, std::array<uint8_t, 8>{0x43, 0x81, 0x60, 0x00, 0x00, 0x80, 0x02, 0x00}));
}

TEST_F(OnTheBus, DriveReadsTheCommandLineAsTarvelDriveSimDoes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> ids;
        uint8_t length;
    };
    const Case cases[] = {
        {{"--can", address, "--node", "7"}, {0x587}, 8},
        {{"--can", address, "--node", "7", "--foreign-frame"}, {0x181, 0x587}, 8},
        {{"--can", address, "--node", "7", "--short-length", "3"}, {0x587}, 3},
        {{"--node", "7", "--can", address, "--wrong-node"}, {0x588}, 8},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(ParseOptions(c.args, Transports(), options, error)) << error;
        ASSERT_EQ(options.transports, std::vector<std::string>{"can"});
        Drive drive(options.node);
        drive.SetFaults(options.faults);
        const Transport* can = nullptr;
        for (const Transport& t : Transports()) {
            if (t.name == "can") can = &t;
        }
        ASSERT_NE(can, nullptr);
        auto service = can->start(drive, options.transport_options, error);
        ASSERT_TRUE(service) << error;
        EXPECT_EQ(service->Address(), address);
        // The host and this drive; the drive of the case before has left.
        WaitForParticipants(2);
        ExpectBootUp(7);

        auto got = Exchange(ReadRequest(0x607, objects::kModeDisplay), c.ids.size());
        ASSERT_EQ(got.size(), c.ids.size()) << c.args.back();
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].id, c.ids[i]) << c.args.back();
        EXPECT_EQ(got.back().length, c.length) << c.args.back();
    }
}

// What the node sends of its own accord follows its NMT state: heartbeats with
// the state in every state, PDOs while operational only, SDO answers except
// while stopped.
TEST_F(OnTheBus, DriveSendsHeartbeatsAndPdosByItsNmtState) {
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--can", address, "--node", "9", "--heartbeat-ms", "20", "--pdo-ms", "10"}, Transports(),
                             options, error))
        << error;
    Drive drive(options.node);
    std::unique_ptr<Service> service;
    for (const Transport& t : Transports()) {
        if (t.name == "can") service = t.start(drive, options.transport_options, error);
    }
    ASSERT_TRUE(service) << error;
    ExpectBootUp(9);
    EXPECT_EQ(drive.ReadInt(objects::kProducerHeartbeatTime), 20) << "--heartbeat-ms is the power-on 0x1017";

    struct Window {
        std::map<uint32_t, int> frames;  // by identifier
        std::vector<uint8_t> states;     // of the heartbeats, in order
        std::vector<uint64_t> pdo_counts;
        bool answered = false;           // the SDO answer 0x589 came
    };
    auto watch = [&](std::optional<std::array<uint8_t, 2>> nmt) {
        if (nmt) {
            EXPECT_TRUE(host->Send(DataFrame(0x000, *nmt)));
        }
        EXPECT_TRUE(host->Send(ReadRequest(0x609, objects::kModeDisplay)));
        Window w;
        for (const Frame& f : Collect(std::chrono::milliseconds(200))) {
            ++w.frames[f.id];
            if (f.id == 0x709 && f.length == 1) w.states.push_back(f.data[0]);
            if (f.id == 0x589) w.answered = true;
            if (f.id == 0x189) {
                EXPECT_EQ(f.length, 8);
                uint64_t count = 0;
                for (int i = 0; i < 8; ++i) count |= uint64_t{f.data[static_cast<size_t>(i)]} << (8 * i);
                w.pdo_counts.push_back(count);
            }
        }
        return w;
    };
    using Nmt = std::array<uint8_t, 2>;

    const Window pre = watch(std::nullopt);
    EXPECT_EQ(pre.frames.count(0x189), 0u) << "no PDO while pre-operational";
    EXPECT_TRUE(pre.answered);
    // About 10 heartbeats in 200 ms: the order of magnitude only.
    EXPECT_GE(pre.states.size(), 3u);
    EXPECT_LT(pre.states.size(), 100u);
    for (uint8_t s : pre.states) EXPECT_EQ(s, 0x7F);

    const Window operational = watch(Nmt{0x01, 9});
    EXPECT_TRUE(operational.answered);
    ASSERT_FALSE(operational.states.empty());
    EXPECT_EQ(operational.states.back(), 0x05);
    EXPECT_GE(operational.pdo_counts.size(), 5u);
    for (size_t i = 1; i < operational.pdo_counts.size(); ++i)
        EXPECT_EQ(operational.pdo_counts[i], operational.pdo_counts[i - 1] + 1);
    EXPECT_EQ(operational.frames.size(), 3u) << "heartbeats, PDOs and the answer, nothing else";

    Window stopped = watch(Nmt{0x02, 0});  // every node
    EXPECT_FALSE(stopped.answered) << "no SDO while stopped";
    ASSERT_FALSE(stopped.states.empty());
    EXPECT_EQ(stopped.states.back(), 0x04);
    EXPECT_LE(stopped.frames[0x189], 1) << "at most one PDO that was on its way";

    const Window other_node = watch(Nmt{0x01, 8});
    EXPECT_FALSE(other_node.answered) << "a command for node 8 leaves node 9 stopped";
    EXPECT_EQ(other_node.states.back(), 0x04);

    const Window back = watch(Nmt{0x80, 9});
    EXPECT_TRUE(back.answered);
    EXPECT_EQ(back.states.back(), 0x7F);
}

TEST(DriveSimCanOptions, RefusesBadValues) {
    const std::vector<std::vector<std::string>> bad = {
        {"--can"}, {"--can-hub"}, {"--short-length", "3"},  // without --can
    };
    for (const auto& args : bad) {
        Options options;
        std::string error;
        EXPECT_FALSE(ParseOptions(args, Transports(), options, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    struct StartCase {
        std::vector<std::string> args;
        const char* text;
    };
    const StartCase refused[] = {
        {{"--can", "10.1.1.1:5000"}, "not a hub address"},
        {{"--can", "127.0.0.1:5000", "--short-length", "8"}, "--short-length"},
        {{"--can", "127.0.0.1:5000", "--heartbeat-ms", "65536"}, "--heartbeat-ms"},
        {{"--can", "127.0.0.1:5000", "--heartbeat-ms", "x"}, "--heartbeat-ms"},
        {{"--can", "127.0.0.1:5000", "--pdo-ms", "60001"}, "--pdo-ms"},
        {{"--can-hub", "70000"}, "--can-hub"},
        {{"--can-hub", "x"}, "--can-hub"},
    };
    for (const StartCase& c : refused) {
        Options options;
        std::string error;
        ASSERT_TRUE(ParseOptions(c.args, Transports(), options, error)) << error;
        Drive drive(1);
        for (const Transport& t : Transports()) {
            if (t.name != options.transports.at(0)) continue;
            EXPECT_FALSE(t.start(drive, options.transport_options, error));
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(DriveSimCanHub, StartsOnAFreePortAndForwards) {
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--can-hub", "0"}, Transports(), options, error)) << error;
    Drive drive(1);
    std::unique_ptr<Service> service;
    for (const Transport& t : Transports()) {
        if (t.name == "can-hub") service = t.start(drive, options.transport_options, error);
    }
    ASSERT_TRUE(service) << error;
    const std::string address = service->Address();
    ASSERT_TRUE(canbus::ParseEndpoint(address).has_value()) << address;

    auto node = CanNode::Start(drive, address, {}, error);
    auto host = HubClient::Open(address, error);
    ASSERT_TRUE(node && host) << error;
    // The node is there once it answers; the hub takes the host on with its first frame.
    Frame got;
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        host->Send(ReadRequest(0x601, objects::kModeDisplay));
        // Its boot-up may come first, when the hub took the host on in time.
        answered = host->Receive(got, 100) == HubClient::Received::Frame && got.id == 0x581;
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(got.id, 0x581u);
}

}  // namespace
}  // namespace tarvel::sim::can
