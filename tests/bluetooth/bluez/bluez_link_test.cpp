// The Bluetooth LE link end to end over the product's BlueZ backend: the link
// client given a BluetoothParam, the link driver over the shared adapter,
// sd-bus on a private system bus, the BlueZ stand-in and, behind it, the
// drive simulator.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "bluetooth/adapter.h"
#include "bluetooth/bluez/bluez_fixture.h"
#include "objects.h"
#include "support/link_round_trips.h"

namespace tarvel::driver::bluetooth {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;
namespace objects = sim::objects;
namespace bt = tarvel::bluetooth;

// The numbers after `"key": ` in a JSON text, in order.
std::vector<std::string> Values(const std::string& json, const std::string& key) {
    std::vector<std::string> out;
    // The optional opening quote stays outside the group, and the capture stops at a comma, quote
    // or brace: `"size": 10,` gives 10 and `"type": "command"` gives command. The key enters the
    // pattern unescaped, so it must not contain regex characters.
    const std::regex pattern("\"" + key + "\": \"?([^,\"}]*)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

// One MTU with the write sizes a single frame turns into, in order. Both cases used below add up
// to the same ten bytes: 10, and 7 + 3.
struct PduCase {
    int mtu;
    std::vector<std::string> sizes_per_frame;
};

class BluezTransfers : public BluezLink, public ::testing::WithParamInterface<PduCase> {};

TEST_P(BluezTransfers, IntegersAndTexts) {
    Start({"--mtu", std::to_string(GetParam().mtu)});
    Result<std::unique_ptr<link::Client>> client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    link::Client& c = **client;
    // The MTU is logged while the client is being opened, so the line must exist by now; at(0)
    // throws and fails the test if it does not.
    EXPECT_EQ(AttrOf(logs.WithMessage("get mtu :").at(0), "mtu"), std::to_string(GetParam().mtu));
    EXPECT_EQ(standin->Get("notifying"), "true");

    // A fatal failure inside a helper only leaves the helper. The wrapper ends this test as well,
    // so the write pattern is not judged on half a run.
    ASSERT_NO_FATAL_FAILURE(tarvel::testing::ExpectRoundTrips(c, nullptr));
    Result<std::string> name = c.ReadText(Soon(), 1, objects::kDeviceName);
    ASSERT_TRUE(name.ok()) << name.error().Message();
    EXPECT_EQ(*name, "Tarvel simulated servo drive");

    // Every frame went out without response, in the pieces the MTU allows.
    const std::string writes = standin->Get("writes");
    const std::vector<std::string> sizes = Values(writes, "size");
    const std::vector<std::string>& pattern = GetParam().sizes_per_frame;
    // Without this check an empty record would pass every loop below.
    ASSERT_FALSE(sizes.empty());
    // Only whole frames may have been written: with the pattern 7, 3 an odd count would mean a
    // frame without its second piece.
    ASSERT_EQ(sizes.size() % pattern.size(), 0u);
    // The pattern repeats for each frame. For {7, 3}, writes 0, 2 and 4 must have size 7 and
    // writes 1, 3 and 5 size 3.
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], pattern[i % pattern.size()]) << i;
    for (const std::string& type : Values(writes, "type")) EXPECT_EQ(type, "command");

    // An Error tests true when it holds a failure, so EXPECT_FALSE means that the close succeeded.
    EXPECT_FALSE(c.Close());
    EXPECT_EQ(logs.Count("close bluetooth device"), 1u);
    EXPECT_EQ(standin->Get("counts.disconnects"), "1");
    ExpectNothingConnected();
}

// The generator names the runs mtu23 and mtu12. GoogleTest needs these names to be unique and to
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mtu, BluezTransfers, ::testing::Values(PduCase{23, {"10"}}, PduCase{12, {"7", "3"}}),
                         [](const auto& info) { return "mtu" + std::to_string(info.param.mtu); });

TEST_F(BluezLink, AnswersNotifiedInPiecesAreJoined) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    // Written before the split is switched on, so the value is in place whatever happens to the
    // answers in pieces.
    ASSERT_TRUE((*client)->WriteInt(Soon(), 1, objects::kTestU32, 0x01020304, Type("Unsigned32")).ok());
    // From here on answers come in pieces of 4 and 6 bytes, 20 ms apart. Together they make ten
    // bytes, the size of a request frame in the MTU cases above.
    Command("drive --split 4,6 --split-pause-ms 20");
    Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU32, Type("Unsigned32"));
    ASSERT_TRUE(read.ok()) << read.error().Message();
    // All four bytes differ, so a lost or swapped piece would change the value.
    EXPECT_EQ(*read, 0x01020304);
    // Fourteen characters do not fit into ten bytes, so joining has to work over several answers
    // in a row.
    ASSERT_FALSE((*client)->WriteText(Soon(), 1, objects::kTestText, "pieces of text"));
    EXPECT_EQ(*(*client)->ReadText(Soon(), 1, objects::kTestText), "pieces of text");
    EXPECT_FALSE((*client)->Close());
}

// A device BlueZ has no object for is looked for by a discovery of the
// backend's own; one that shows later is found by the link driver's sighting
// wait, and the link is made with the connection after it.
TEST_F(BluezLink, DeviceNotSeenYetIsLookedFor) {
    const struct Row {
        const char* name;
        const char* appear_ms;
        const char* discoveries;
        std::chrono::milliseconds within;
    } rows[] = {
        {"seen by the backend's lookup", "100", "1", 2500ms},
        {"seen by the sighting wait after it", "3500", "2", 8000ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({"--device", "discoverable", "--appear-ms", row.appear_ms});
        EXPECT_EQ(standin->Get("device_object"), "false");
        LogCapture mine;
        const auto start = Clock::now();
        auto client = OpenClient();
        const auto took = Clock::now() - start;
        ASSERT_TRUE(client.ok()) << client.error().Message();
        EXPECT_LT(took, row.within);
        EXPECT_EQ(mine.Count("connect failed"), 0u);
        EXPECT_EQ(standin->Get("counts.start_discovery"), row.discoveries);
        EXPECT_EQ(standin->Get("counts.stop_discovery"), row.discoveries);
        EXPECT_EQ(standin->Get("discovering"), "false");
        EXPECT_NE(standin->Get("filters").find("\"Transport\": \"le\""), std::string::npos) << standin->Get("filters");
        EXPECT_TRUE((*client)->ReadInt(Soon(), 1, objects::kStatusword, Type("Unsigned16")).ok());
        EXPECT_FALSE((*client)->Close());
        standin->Stop();
    }
}

TEST_F(BluezLink, DeviceNeverSeenFailsAfterTheSightingWait) {
    Start({"--device", "hidden"});
    const auto start = Clock::now();
    auto client = OpenClient();
    const auto took = Clock::now() - start;
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Message(), "device with the given address was not found");
    EXPECT_GT(took, 8s);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(logs.Count("connect failed"), 0u);
    // The backend's lookup and the wait each ran a discovery, which ended with them.
    EXPECT_EQ(standin->Get("discovering"), "false");
    EXPECT_EQ(standin->Get("counts.start_discovery"), "2");
    EXPECT_EQ(standin->Get("counts.stop_discovery"), "2");
}

TEST_F(BluezLink, CreationFailuresLogAndLeaveNothingConnected) {
    const struct Row {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> commands;
        const char* log_message;
        std::string error;
    } rows[] = {
        {"no adapter",
         {"--adapter", "none"},
         {},
         "connect failed",
         "Bluetooth LE is not available: no Bluetooth adapter"},
        {"adapter off",
         {"--adapter", "off"},
         {},
         "connect failed",
         "Bluetooth LE is not available: the Bluetooth adapter is powered off (/org/bluez/hci0)"},
        {"connect refused",
         {},
         {"connect refuse"},
         "connect failed",
         "bluetooth: connect failed: le-connection-abort-by-local (org.bluez.Error.Failed)"},
        {"services missing", {}, {"services missing"}, "discover services failed", "no services"},
        // bluetoothd ends a failed discovery with ServicesResolved too.
        {"discovery failed", {}, {"services fail"}, "discover services failed", "no services"},
        {"notify refused",
         {},
         {"notify refuse"},
         "enable notifications failed",
         "bluetooth: enable notifications failed"},
        {"mtu 11", {"--mtu", "11"}, {}, "mtu too small", "mtu too small"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.options);
        for (const std::string& c : row.commands) Command(c);
        LogCapture mine;
        auto client = OpenClient();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(), row.error);
        std::vector<log::Record> lines = mine.WithMessage(row.log_message);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, log::Level::Error);
        if (std::string(row.log_message) == "mtu too small") {
            EXPECT_EQ(AttrOf(lines[0], "mtu"), "11");
        } else {
            EXPECT_EQ(AttrOf(lines[0], "err"), row.error);
        }
        if (std::string(row.log_message) != "connect failed") {
            EXPECT_EQ(mine.Count("connect failed"), 0u);
        }
        ExpectNothingConnected();
        standin->Stop();
    }
}

TEST_F(BluezLink, ServicesNeverResolvedFailsAndDisconnects) {
    Start();
    // The connection itself succeeds but its services never become ready, so only the driver's own
    // 20 s limit ends the creation.
    Command("connect unresolved");
    const auto start = Clock::now();
    auto client = OpenClient();
    const auto took = Clock::now() - start;
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Message(), "bluetooth: connect failed: the services were not resolved within 20 s");
    EXPECT_EQ(AttrOf(logs.WithMessage("connect failed").at(0), "err"), client.error().Message());
    // Loose bounds around the 20 s limit, to allow for a slow machine.
    EXPECT_GT(took, 15s);
    EXPECT_LT(took, 60s);
    EXPECT_EQ(standin->Get("counts.disconnects"), "1");
    ExpectNothingConnected();
}

TEST_F(BluezLink, FailingWritesLeaveTheLinkUsable) {
    // Covers both ways of writing: at 23 a frame goes out whole, at 12 in two pieces.
    for (int mtu : {23, 12}) {
        SCOPED_TRACE(mtu);
        Start({"--mtu", std::to_string(mtu)});
        auto client = OpenClient();
        ASSERT_TRUE(client.ok()) << client.error().Message();
        // Sent after the client is open, so that only the transfer meets the failing write.
        Command("write fail");
        LogCapture mine;
        EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
                  "bluetooth: write failed");
        // The split line belongs to the path with several pieces, so it is logged once at MTU 12
        // and not at all at 23.
        EXPECT_EQ(mine.Count("write split failed"), mtu == 23 ? 0u : 1u);
        Command("write ok");
        // The same client is used again: the failed request must leave nothing behind that spoils
        // the next one.
        Result<int64_t> read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8"));
        EXPECT_TRUE(read.ok()) << read.error().Message();
        EXPECT_FALSE((*client)->Close());
        standin->Stop();
    }
}

TEST_F(BluezLink, DriveDisconnectsDuringATransfer) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    ASSERT_TRUE((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).ok());
    // The next request is lost with the connection.
    Command("disconnect-on-write 1");
    // The request was written, so what the caller sees is the missing answer and not a write
    // error.
    EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
              "no acknowledge from device");
    EXPECT_EQ(standin->Get("connected"), "false");
    // The link is not made again by itself: later transfers fail at once.
    const auto start = Clock::now();
    EXPECT_EQ((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).error().Message(),
              "bluetooth: write failed");
    // Well under the 5 s deadline, which shows that the failed write ends the transfer without
    // waiting for an answer.
    EXPECT_LT(Clock::now() - start, 1s);
    // Closing a link the drive already dropped succeeds.
    LogCapture mine;
    EXPECT_FALSE((*client)->Close());
    EXPECT_EQ(mine.Count("bluetooth disconnect failed"), 0u);
    // A new link to the drive works.
    auto again = OpenClient();
    ASSERT_TRUE(again.ok()) << again.error().Message();
    EXPECT_TRUE((*again)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).ok());
    EXPECT_FALSE((*again)->Close());
}

TEST_F(BluezLink, CloseDuringATransfer) {
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    // Holds back one answer for 1.5 s. The close after about 300 ms therefore falls between the
    // request and its answer.
    Command("drive --delay-ms 1500 --count 1");
    // A placeholder with its own text, so a transfer that never ran cannot be mistaken for the
    // expected error.
    Result<int64_t> read = Error::New("not run");
    std::thread transfer([&] { read = (*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")); });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE((*client)->Close());
    // The thread writes to read, so it must have ended before the result is looked at.
    transfer.join();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().Message(), "no acknowledge from device");
    ExpectNothingConnected();
}

TEST_F(BluezLink, NewBluezStartedMeanwhile) {
    Start();
    {
        // The scope destroys the first client before its BlueZ goes away.
        auto client = OpenClient();
        ASSERT_TRUE(client.ok()) << client.error().Message();
        EXPECT_FALSE((*client)->Close());
    }
    // bluetoothd restarts: its objects are read anew.
    standin->Stop();
    // The bus itself is still running and only the owner of org.bluez has left, which the shared
    // adapter has to notice.
    auto gone = OpenClient();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().Message(),
              "Bluetooth LE is not available: BlueZ (org.bluez) is not running on the system bus");
    Start();
    auto client = OpenClient();
    ASSERT_TRUE(client.ok()) << client.error().Message();
    EXPECT_TRUE((*client)->ReadInt(Soon(), 1, objects::kTestU8, Type("Unsigned8")).ok());
    EXPECT_FALSE((*client)->Close());
}

// The adapter's scan over BlueZ's discovery.
TEST_F(BluezLink, ScanReportsTheDriveAndStops) {
    Start({"--name", "servo 7"});
    bt::Adapter& adapter = bt::SharedAdapter();
    std::mutex mu;
    std::vector<bt::ScanResult> seen;
    // Scan returns only when the scan has ended, so the checks after it read seen without the
    // lock.
    Error scan = adapter.Scan([&](bt::Adapter& a, const bt::ScanResult& r) {
        std::lock_guard lock(mu);
        seen.push_back(r);
        // Equality asks for the stop just once. Reports may still arrive before it takes effect,
        // hence "at least 3" below.
        if (seen.size() == 3) IgnoreError(a.StopScan(), "the scan's own result is checked");
    });
    EXPECT_FALSE(scan) << scan.Message();
    ASSERT_GE(seen.size(), 3u);
    const bt::ScanResult& r = seen[0];
    EXPECT_EQ(r.Address.String(), kAddress);
    EXPECT_LT(r.RSSI, 0);
    EXPECT_EQ(r.AdvertisementPayload.LocalName, "servo 7");
    ASSERT_EQ(r.AdvertisementPayload.ServiceUUIDs.size(), 1u);
    // The 16-bit UUID abf0 in its full form, set into the Bluetooth base UUID.
    EXPECT_EQ(r.AdvertisementPayload.ServiceUUIDs[0].String(), "0000abf0-0000-1000-8000-00805f9b34fb");
    ASSERT_EQ(r.AdvertisementPayload.ManufacturerData.size(), 1u);
    EXPECT_EQ(r.AdvertisementPayload.ManufacturerData[0].CompanyID, 0xFFFF);
    EXPECT_EQ(r.AdvertisementPayload.ManufacturerData[0].Data, (std::vector<uint8_t>{'t', 'v'}));
    EXPECT_EQ(standin->Get("discovering"), "false");
    // A second scan starts afresh.
    EXPECT_FALSE(adapter.Scan(
        [](bt::Adapter& a, const bt::ScanResult&) { IgnoreError(a.StopScan(), "the scan's own result is checked"); }));
}

TEST_F(BluezLink, ScanEndsWhenTheAdapterIsSwitchedOff) {
    Start();
    bt::Adapter& adapter = bt::SharedAdapter();
    std::atomic<bool> switched{false};
    Error scan = adapter.Scan([&](bt::Adapter&, const bt::ScanResult&) {
        // Later reports may arrive before the scan ends; the exchange lets only the first one send
        // the command.
        if (!switched.exchange(true)) {
            EXPECT_EQ(standin->Command("adapter off"), "ok");
        }
    });
    // Nothing here calls StopScan, so the scan has to end by itself, and it reports that as an
    // error.
    EXPECT_EQ(scan.Message(), "failed to stop scanning (error code 1)");
    // With the adapter still off, a new scan is refused with the reason instead of waiting for
    // reports.
    EXPECT_EQ(adapter.Scan([](bt::Adapter&, const bt::ScanResult&) {}).Message(),
              "Bluetooth LE is not available: the Bluetooth adapter is powered off (/org/bluez/hci0)");
}

}  // namespace
}  // namespace tarvel::driver::bluetooth
