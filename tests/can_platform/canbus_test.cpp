// The virtual CAN bus: the frame datagram, hub addresses, and the hub's
// forwarding between participants.
#include <gtest/gtest.h>

#include <chrono>

#include "canbus/frame.h"
#include "canbus/hub.h"
#include "canbus/hub_client.h"

namespace tarvel::sim::canbus {
namespace {

using Datagram = std::array<uint8_t, kDatagramBytes>;

// Every case is checked both ways, encoded and then decoded back. The identifier fills bytes 0 to
// 3 with the lowest byte first, and bit 31 marks a 29-bit identifier. Byte 4 is the length, byte 5
// is 1 for a remote frame, bytes 6 and 7 stay zero, and the data starts at byte 8.
TEST(CanbusFrame, DatagramLayout) {
    struct Case {
        Frame frame;
        Datagram datagram;
    };
    Frame sdo = DataFrame(0x601, std::array<uint8_t, 8>{0x40, 0x61, 0x60, 0x00, 0, 0, 0, 0});
    // With bit 31 set, 0x18DAF110 becomes 0x98DAF110, which goes out as 10 F1 DA 98.
    Frame extended;
    extended.id = 0x18DAF110;
    extended.extended = true;
    extended.length = 3;
    extended.data = {1, 2, 3};
    // A remote frame keeps its length of 2 on the wire although its data bytes are all zero.
    Frame remote;
    remote.id = 0x7FF;
    remote.remote = true;
    remote.length = 2;
    const Case cases[] = {
        {sdo, {0x01, 0x06, 0, 0, 8, 0, 0, 0, 0x40, 0x61, 0x60, 0x00, 0, 0, 0, 0}},
        {extended, {0x10, 0xF1, 0xDA, 0x98, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {remote, {0xFF, 0x07, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {DataFrame(0x000, {}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeFrame(c.frame), c.datagram) << std::hex << c.frame.id;
        auto decoded = DecodeFrame(c.datagram);
        ASSERT_TRUE(decoded.has_value()) << std::hex << c.frame.id;
        EXPECT_EQ(*decoded, c.frame);
    }
}

// Bytes 5 to 8 are still in the frame's data when it is encoded, so the encoder itself must blank
// them. The decoder refuses datagrams with bytes set beyond the length, so a leftover byte would
// make the frame unreadable for its receivers.
TEST(CanbusFrame, DataBeyondTheLengthGoesOutAsZero) {
    Frame f = DataFrame(0x581, std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
    f.length = 4;
    const Datagram d = EncodeFrame(f);
    EXPECT_EQ(d, (Datagram{0x81, 0x05, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST(CanbusFrame, MalformedDatagramsAreNoFrame) {
    const Datagram good = {0x01, 0x06, 0, 0, 8, 0, 0, 0, 0x40, 0x61, 0x60, 0, 0, 0, 0, 0};
    // All the bad datagrams below are made from this one, so it must decode; otherwise their
    // refusals would prove nothing.
    ASSERT_TRUE(DecodeFrame(good).has_value());
    struct Case {
        const char* what;
        size_t byte;
        uint8_t value;
    };
    // Each case changes a single byte, so a refusal has one cause. With 0x08 in byte 1 the
    // identifier reads 0x801, just over the 11-bit limit; 0x40 in byte 3 sets bit 30 alone.
    const Case cases[] = {
        {"length 9", 4, 9},
        {"unknown flag", 5, 0x02},
        {"byte 6 set", 6, 1},
        {"byte 7 set", 7, 1},
        {"11-bit identifier above 0x7FF", 1, 0x08},
        {"bit 30 without bit 31", 3, 0x40},
    };
    for (const Case& c : cases) {
        Datagram bad = good;
        bad[c.byte] = c.value;
        EXPECT_FALSE(DecodeFrame(bad).has_value()) << c.what;
    }
    // Only bytes 8 and 9 count as data now, so the 0x61 in byte 9 is allowed and the 0x60 in byte
    // 10 is what gets it refused.
    Datagram short_data = good;
    short_data[4] = 2;  // length 2, yet bytes beyond it are set
    EXPECT_FALSE(DecodeFrame(short_data).has_value());
    Datagram extended_too_big = good;
    extended_too_big[3] = 0xE0 | 0x80;  // 29-bit identifier with bits 29 and 30 set
    EXPECT_FALSE(DecodeFrame(extended_too_big).has_value());
    // The size is checked as well as the content: a good datagram cut to 15 bytes, or nothing at
    // all, is no frame.
    EXPECT_FALSE(DecodeFrame(std::span<const uint8_t>(good.data(), 15)).has_value());
    EXPECT_FALSE(DecodeFrame({}).has_value());
}

TEST(CanbusEndpoint, ParsesLoopbackAddressesOnly) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ipv4;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:5000", true, 0x7F000001, 5000},
        {"127.1.2.3:65535", true, 0x7F010203, 65535},
        {"127.0.0.1:0", false, 0, 0},
        {"127.0.0.1:65536", false, 0, 0},
        {"10.0.0.1:5000", false, 0, 0},  // not on this machine
        {"localhost:5000", false, 0, 0},
        {"127.0.0.1", false, 0, 0},
        {"127.0.0:5000", false, 0, 0},
        {"127.0.0.256:5000", false, 0, 0},
        {"127.0.0.1.1:5000", false, 0, 0},
        {"127.0.0.1:50a0", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        auto e = ParseEndpoint(c.text);
        EXPECT_EQ(e.has_value(), c.ok) << c.text;
        // A text accepted by mistake has already failed the check above; its fields have no
        // expected values to compare.
        if (e && c.ok) {
            EXPECT_EQ(e->ipv4, c.ipv4) << c.text;
            EXPECT_EQ(e->port, c.port) << c.text;
            EXPECT_EQ(FormatEndpoint(*e), c.text);
        }
    }
}

// Gives each test a hub of its own, so the counts in its statistics start from zero. Port 0 lets
// the system choose a free port, and the address is built from the port the hub reports.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        hub = Hub::Start(0, error);
        ASSERT_TRUE(hub) << error;
        address = "127.0.0.1:" + std::to_string(hub->Port());
    }

    // Opening a client announces it, and the wait makes sure that the hub has taken it on before
    // the test goes on. The wait expects exactly as many participants as there were joins, so call
    // this before raw sockets announce themselves or clients leave.
    std::unique_ptr<HubClient> Join() {
        std::string error;
        auto client = HubClient::Open(address, error);
        EXPECT_TRUE(client) << error;
        WaitForParticipants(++joined);
        return client;
    }

    // The announce travels on its own; frames sent before the hub has it would miss the newcomer.
    void WaitForParticipants(size_t n) {
        // The hub works on its own while the test polls, so the count is read again for up to five
        // seconds. A timeout shows up in the final check, not in the loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (hub->GetStats().participants < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(hub->GetStats().participants, n);
    }

    // Outlives the clients, which are locals of the test bodies, so it is still running when they
    // say goodbye.
    std::unique_ptr<Hub> hub;
    std::string address;
    // Counts joins only and is not lowered when a client leaves.
    size_t joined = 0;
};

TEST_F(HubTest, ForwardsAFrameToEveryOtherParticipant) {
    auto a = Join();
    auto b = Join();
    auto c = Join();
    const Frame request = DataFrame(0x601, std::array<uint8_t, 8>{0x40, 0x61, 0x60, 0, 0, 0, 0, 0});
    ASSERT_TRUE(a->Send(request));

    for (HubClient* other : {b.get(), c.get()}) {
        Frame got;
        ASSERT_EQ(other->Receive(got, 2000), HubClient::Received::Frame);
        EXPECT_EQ(got, request);
    }
    Frame echo;
    EXPECT_EQ(a->Receive(echo, 100), HubClient::Received::Timeout);  // never back to the sender
    // Counts frames taken in, not copies sent: two participants received this one.
    EXPECT_EQ(hub->GetStats().frames, 1u);
}

TEST_F(HubTest, AnEmptyDatagramOnlyAnnounces) {
    auto a = Join();
    auto b = Join();
    ASSERT_TRUE(b->Announce());
    ASSERT_TRUE(a->Announce());
    Frame got;
    // The longer wait comes first and also gives the hub time to count both announces, since the
    // statistics below are read once without polling.
    EXPECT_EQ(a->Receive(got, 150), HubClient::Received::Timeout);
    EXPECT_EQ(b->Receive(got, 10), HubClient::Received::Timeout);
    const auto stats = hub->GetStats();
    EXPECT_EQ(stats.frames, 0u);
    EXPECT_EQ(stats.announces, 4u);  // the two of joining and the two above
    EXPECT_EQ(stats.participants, 2u);
}

TEST_F(HubTest, AParticipantThatNeverAnnouncedGetsNothing) {
    auto a = Join();
    std::string error;
    // Bound, so it could receive, but the hub has never heard from its address.
    auto silent = UdpSocket::BindLoopback(0, error);
    ASSERT_TRUE(silent) << error;
    ASSERT_TRUE(a->Send(DataFrame(0x181, {})));
    Endpoint from;
    std::array<uint8_t, 32> buffer{};
    size_t size = 0;
    EXPECT_EQ(silent->ReceiveFrom(from, buffer, size, 150), UdpSocket::Wait::Timeout);
}

TEST_F(HubTest, DropsWhatIsNoFrameAndDoesNotTakeItsSenderOn) {
    auto a = Join();
    std::string error;
    auto raw = UdpSocket::BindLoopback(0, error);
    ASSERT_TRUE(raw) << error;
    const Endpoint hub_at = *ParseEndpoint(address);
    // One datagram has the right size but a length of 9, the other has a wrong size; the hub must
    // drop both.
    Datagram bad = EncodeFrame(DataFrame(0x601, {}));
    bad[4] = 9;
    const uint8_t odd[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(raw->SendTo(hub_at, bad));
    ASSERT_TRUE(raw->SendTo(hub_at, odd));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hub->GetStats().dropped < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(hub->GetStats().dropped, 2u);
    // Only the joined client counts: a dropped datagram does not make its sender a participant.
    EXPECT_EQ(hub->GetStats().participants, 1u);
    Frame got;
    EXPECT_EQ(a->Receive(got, 100), HubClient::Received::Timeout);
}

TEST_F(HubTest, ClientTakesFramesOnlyFromItsHub) {
    // The stranger's frame would decode, so the sender's address is the only ground for ignoring
    // it.
    auto a = Join();
    std::string error;
    auto stranger = UdpSocket::BindLoopback(0, error);
    ASSERT_TRUE(stranger) << error;
    // A well-formed frame, but sent straight to the participant, not through the hub.
    ASSERT_TRUE(stranger->SendTo(a->Local(), EncodeFrame(DataFrame(0x581, std::array<uint8_t, 8>{0x4F}))));
    Frame got;
    EXPECT_EQ(a->Receive(got, 150), HubClient::Received::Timeout);
}

TEST_F(HubTest, ReceiveWaitsAboutItsTimeout) {
    auto a = Join();
    Frame got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a->Receive(got, 200), HubClient::Received::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bounds are loose on both sides of 200 ms, to allow for coarse timers and a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    // A timeout of 0 with nothing waiting is an ordinary timeout too, not an error.
    EXPECT_EQ(a->Receive(got, 0), HubClient::Received::Timeout);
}

// One joined client plus kMaxParticipants sockets is one more than the hub holds, so the last
// announce must push out the client, which was heard from before all the others.
TEST_F(HubTest, ForgetsTheParticipantHeardFromLongestAgoWhenFull) {
    // Keeps the sockets open to the end; a closed one could give its port to a later one, and the
    // hub would see the same address twice.
    std::vector<std::unique_ptr<UdpSocket>> crowd;
    const Endpoint hub_at = *ParseEndpoint(address);
    std::string error;
    auto first = Join();
    for (size_t i = 0; i < Hub::kMaxParticipants; ++i) {
        crowd.push_back(UdpSocket::BindLoopback(0, error));
        ASSERT_TRUE(crowd.back()) << error;
        ASSERT_TRUE(crowd.back()->SendTo(hub_at, {}));
        // One at a time, so that the order of arrival is the order sent.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The joined client's announce is the first, so after the socket with index 0 the count
        // must reach 2, hence i + 2.
        while (hub->GetStats().announces < i + 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    EXPECT_EQ(hub->GetStats().participants, Hub::kMaxParticipants);
    // The first is forgotten: a frame from the newest reaches it no more.
    ASSERT_TRUE(crowd.back()->SendTo(hub_at, EncodeFrame(DataFrame(0x181, {}))));
    Frame got;
    EXPECT_EQ(first->Receive(got, 150), HubClient::Received::Timeout);
}

TEST_F(HubTest, AParticipantThatSaysGoodbyeIsForgottenAtOnce) {
    auto a = Join();
    auto b = Join();
    b.reset();  // its goodbye
    // This deadline is shared by both waiting loops of the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hub->GetStats().participants != 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto stats = hub->GetStats();
    EXPECT_EQ(stats.participants, 1u);
    EXPECT_EQ(stats.goodbyes, 1u);
    // A goodbye is not a frame, yet it must not be counted as dropped.
    EXPECT_EQ(stats.dropped, 0u);
    // Frames from the one left go to nobody; a goodbye from a stranger changes nothing.
    ASSERT_TRUE(a->Send(DataFrame(0x181, {})));
    std::string error;
    auto stranger = UdpSocket::BindLoopback(0, error);
    ASSERT_TRUE(stranger) << error;
    ASSERT_TRUE(stranger->SendTo(*ParseEndpoint(address), kGoodbye));
    // The stranger's goodbye is still counted, so the count shows when the hub has handled it and
    // the participants can be checked.
    while (hub->GetStats().goodbyes < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(hub->GetStats().goodbyes, 2u);
    EXPECT_EQ(hub->GetStats().participants, 1u);
}

// Starts its own hub instead of using the fixture, because it needs a silence limit of 200 ms.
TEST(HubForgetting, AParticipantSilentForTooLongIsForgottenAndTakenOnAgainWhenHeard) {
    std::string error;
    auto hub = Hub::Start(0, error, std::chrono::milliseconds(200));
    ASSERT_TRUE(hub) << error;
    const std::string address = "127.0.0.1:" + std::to_string(hub->Port());
    auto talker = HubClient::Open(address, error);
    ASSERT_TRUE(talker) << error;
    // One that went away without a word (a killed process): it announced once.
    auto gone = UdpSocket::BindLoopback(0, error);
    ASSERT_TRUE(gone) << error;
    ASSERT_TRUE(gone->SendTo(*ParseEndpoint(address), {}));
    // Returns after five seconds even if the condition never came true, so the caller has to check
    // the result itself.
    auto waitFor = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done(hub->GetStats()) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    waitFor([](const Hub::Stats& s) { return s.participants == 2; });
    ASSERT_EQ(hub->GetStats().participants, 2u);
    // The talker keeps talking; the silent one is forgotten after about 200 ms.
    const auto start = std::chrono::steady_clock::now();
    // An announce about every 20 ms keeps the talker well inside the 200 ms limit, so only the
    // silent socket can run out of time.
    while (hub->GetStats().participants > 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        talker->Announce();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(hub->GetStats().participants, 1u);
    EXPECT_EQ(hub->GetStats().forgotten, 1u);
    // The clock started a little after the silent socket was last heard, so the measured time can
    // be somewhat under 200 ms.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(2));
    ASSERT_TRUE(talker->Send(DataFrame(0x181, {})));
    Endpoint from;
    std::array<uint8_t, 32> buffer{};
    size_t size = 0;
    // This wait must stay shorter than the hub's 200 ms limit: the talker is silent meanwhile, and
    // if it were forgotten too it would miss the next frame.
    EXPECT_EQ(gone->ReceiveFrom(from, buffer, size, 150), UdpSocket::Wait::Timeout);
    // Heard again, it is a participant again.
    ASSERT_TRUE(gone->SendTo(*ParseEndpoint(address), EncodeFrame(DataFrame(0x701, std::array<uint8_t, 1>{5}))));
    Frame got;
    // One frame does two things here: it is forwarded to the talker and it takes its sender on
    // again, with no separate announce.
    ASSERT_EQ(talker->Receive(got, 2000), HubClient::Received::Frame);
    EXPECT_EQ(got.id, 0x701u);
    ASSERT_TRUE(talker->Send(DataFrame(0x181, {})));
    EXPECT_EQ(gone->ReceiveFrom(from, buffer, size, 2000), UdpSocket::Wait::Datagram);
}

// Only the exact three bytes match, so neither a trailing zero nor capitals will do. As the
// goodbye does not decode as a frame, the two cannot be confused.
TEST(CanbusFrame, TheGoodbyeIsThreeBytes) {
    EXPECT_TRUE(IsGoodbye(kGoodbye));
    const uint8_t longer[4] = {'b', 'y', 'e', 0};
    const uint8_t other[3] = {'B', 'Y', 'E'};
    EXPECT_FALSE(IsGoodbye(longer));
    EXPECT_FALSE(IsGoodbye(other));
    EXPECT_FALSE(IsGoodbye({}));
    EXPECT_FALSE(DecodeFrame(kGoodbye).has_value());
}

// The error text must name the refused address, so that a wrong setting can be recognised from it.
TEST(HubClient, RefusesAnAddressThatIsNotAHub) {
    std::string error;
    EXPECT_FALSE(HubClient::Open("192.168.1.1:5000", error));
    EXPECT_NE(error.find("192.168.1.1:5000"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::sim::canbus
