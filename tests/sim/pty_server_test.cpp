#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "objects.h"
#include "linux/pty_server.h"
#include "sim/raw_port.h"
#include "sim/sdo_frames.h"
#include "sim/sim_process.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The result is ten bytes long with the eight SDO bytes at positions 1 to 8, a layout that tests
// below index into directly.
Bytes Frame(uint8_t node, const SdoFrame& sdo) {
    const SerialFrame f = MakeSerialFrame(node, sdo);
    return Bytes(f.begin(), f.end());
}

long MsSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Owns the directory, the link path, the drive and the server of one test. Tests that run the
// executable use just the directory and the link.
class SimPty : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/tarvel-sim-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        link_ = dir_ + "/ttyDRIVE";
    }
    void TearDown() override {
        // The server goes first, while its drive and directory still exist. The link is then
        // removed in case a test left one or put a file there, since rmdir succeeds only on an
        // empty directory.
        server_.reset();
        ::unlink(link_.c_str());
        ::rmdir(dir_.c_str());
    }
    // The drive lives in the fixture, so it outlives the server serving it.
    Drive& MakeDrive(uint8_t node = 1) { return drive_.emplace(node); }
    void Start(Drive& drive) {
        std::string error;
        server_ = PtyServer::Start(drive, link_, error);
        ASSERT_TRUE(server_) << error;
    }
    bool LinkExists() const {
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report a dangling link as
        // absent.
        return ::lstat(link_.c_str(), &st) == 0;
    }

    std::string dir_, link_;
    std::optional<Drive> drive_;
    // Declared after drive_, so it is also destroyed before it.
    std::unique_ptr<PtyServer> server_;
};

TEST_F(SimPty, AnswersAFrameThroughTheLinkedPath) {
    Drive& drive = MakeDrive(3);
    Start(drive);
    EXPECT_EQ(server_->Path(), link_);
    RawPort port(link_);
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Write(Frame(3, Request(0x40, kTestReadOnly))));
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(3, Request(0x43, kTestReadOnly, 0x12345678))));
    EXPECT_TRUE(port.ReadSome(100).empty()) << "no echo, nothing more";
}

TEST_F(SimPty, AWholeTextTransferOverThePty) {
    Drive& drive = MakeDrive();
    Start(drive);
    RawPort port(link_);
    ASSERT_TRUE(port.ok());
    // A short answer yields an all-zero frame, so the check of its first byte fails instead of the
    // copy reading past the end.
    auto exchange = [&](const SdoFrame& sdo) {
        port.Write(Frame(1, sdo));
        const Bytes a = port.Read(10, 2000);
        SdoFrame out{};
        if (a.size() == 10) std::copy(a.begin() + 1, a.begin() + 9, out.begin());
        return out;
    };
    const std::string text = "servo, 0123456789";
    SdoFrame a = exchange(Request(0x21, kTestText, static_cast<uint32_t>(text.size())));
    EXPECT_EQ(a[0], 0x60);
    for (size_t j = 0; j * 7 < text.size(); ++j) {
        const size_t m = std::min<size_t>(7, text.size() - 7 * j);
        SdoFrame seg{};
        // Bit 4 toggles with each segment, and the last one carries the count of unused bytes and
        // the end bit. The 17 characters go as 7, 7 and 3, with command bytes 0x00, 0x10 and (7 -
        // 3) * 2 + 1 = 0x09.
        seg[0] = static_cast<uint8_t>((j % 2) * 16 + (7 * j + 7 >= text.size() ? (7 - m) * 2 + 1 : 0));
        std::copy_n(text.begin() + static_cast<long>(7 * j), m, seg.begin() + 1);
        EXPECT_EQ(exchange(seg)[0], j % 2 ? 0x30 : 0x20);
    }
    EXPECT_EQ(drive.ReadText(kTestText), text);
}

TEST_F(SimPty, TheHostMayCloseAndReopenThePort) {
    Drive& drive = MakeDrive();
    Start(drive);
    // The port closes at the end of each round, so the server has to survive the time in which no
    // client holds the line open.
    for (int round = 0; round < 3; ++round) {
        RawPort port(link_);
        ASSERT_TRUE(port.ok()) << round;
        port.Write(Frame(1, Request(0x40, kTestReadOnly)));
        EXPECT_EQ(port.Read(10, 2000).size(), 10u) << round;
    }
}

TEST_F(SimPty, TheLinkIsRemovedWhenTheServerStops) {
    Drive& drive = MakeDrive();
    Start(drive);
    EXPECT_TRUE(LinkExists());
    server_.reset();
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimPty, AnOldLinkIsReplacedButNoOtherFile) {
    // A dangling link, such as a killed run would leave, must not keep the server from starting.
    ASSERT_EQ(::symlink("/nonexistent", link_.c_str()), 0);
    Drive& drive = MakeDrive();
    Start(drive);
    RawPort port(link_);
    EXPECT_TRUE(port.ok());
    server_.reset();

    { std::ofstream(link_) << "precious"; }
    std::string error;
    EXPECT_FALSE(PtyServer::Start(drive, link_, error));
    EXPECT_EQ(error, link_ + ": exists and is not a symbolic link");
    // Reads the file back, because a refusal alone would not show that its content was left alone.
    std::ifstream in(link_);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
}

TEST_F(SimPty, WithoutALinkThePathIsTheSlave) {
    Drive& drive = MakeDrive();
    std::string error;
    auto server = PtyServer::Start(drive, "", error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->Path(), server->SlavePath());
    EXPECT_EQ(server->Path().rfind("/dev/pts/", 0), 0u);
    RawPort port(server->Path());
    ASSERT_TRUE(port.ok());
    port.Write(Frame(1, Request(0x40, kTestReadOnly)));
    EXPECT_EQ(port.Read(10, 2000).size(), 10u);
}

TEST_F(SimPty, DelayedAnswer) {
    Drive& drive = MakeDrive();
    Faults f;
    f.answer_delay = 400ms;
    drive.SetFaults(f);
    Start(drive);
    RawPort port(link_);
    const auto t0 = Clock::now();
    port.Write(Frame(1, Request(0x40, kTestReadOnly)));
    EXPECT_TRUE(port.ReadSome(100).empty()) << "not before the delay";
    EXPECT_EQ(port.Read(10, 3000).size(), 10u);
    // Measured from before the write, so the real figure is about 400 ms; the lower limit leaves
    // slack.
    EXPECT_GE(MsSince(t0), 300);
}

TEST_F(SimPty, SplitAnswerArrivesInPieces) {
    Drive& drive = MakeDrive();
    Faults f;
    // The pieces add up to the ten bytes of a frame. The 100 ms look between them falls inside the
    // 300 ms pause.
    f.split = {4, 6};
    f.split_pause = 300ms;
    drive.SetFaults(f);
    Start(drive);
    RawPort port(link_);
    port.Write(Frame(1, Request(0x40, kTestReadOnly)));
    EXPECT_EQ(port.Read(4, 2000).size(), 4u);
    EXPECT_TRUE(port.ReadSome(100).empty()) << "the second piece waits for its pause";
    EXPECT_EQ(port.Read(6, 3000).size(), 6u);
}

TEST_F(SimPty, TheStreamNeverFallsSilent) {
    Drive& drive = MakeDrive();
    Faults f;
    f.stream = true;
    drive.SetFaults(f);
    Start(drive);
    RawPort port(link_);
    // Nothing was requested, yet each 100 ms window must hold bytes.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(port.ReadSome(100).empty()) << i;
    drive.ClearFaults();
    std::this_thread::sleep_for(100ms);
    // Uses up what was still buffered when the faults were cleared, up to the first 50 ms without
    // data.
    while (!port.ReadSome(50).empty()) {}
    EXPECT_TRUE(port.ReadSome(200).empty()) << "silent after clearing";
}

TEST_F(SimPty, StoppingIsBoundedDuringALongDelay) {
    Drive& drive = MakeDrive();
    Faults f;
    f.answer_delay = 20s;
    drive.SetFaults(f);
    Start(drive);
    RawPort port(link_);
    port.Write(Frame(1, Request(0x40, kTestReadOnly)));
    // Gives the server time to take the request, so that stopping falls into the 20 s delay and
    // not before it.
    std::this_thread::sleep_for(100ms);
    const auto t0 = Clock::now();
    server_.reset();
    EXPECT_LT(MsSince(t0), 2000);
}

TEST_F(SimPty, StoppingIsBoundedWhileNobodyReadsTheStream) {
    Drive& drive = MakeDrive();
    Faults f;
    f.stream = true;
    drive.SetFaults(f);
    // With the buffer full, a plain blocking write would not return, so stopping must not have to
    // wait for one.
    Start(drive);
    { RawPort port(link_); }
    std::this_thread::sleep_for(3s);  // long enough to fill the pty's buffer
    const auto t0 = Clock::now();
    server_.reset();
    EXPECT_LT(MsSince(t0), 2000);
}

TEST_F(SimPty, TheExecutablePrintsItsPathServesAndCleansUpOnSigterm) {
    SimProcess sim({"--serial", "--link", link_, "--node", "7"});
    ASSERT_TRUE(sim.started());
    // The path line also tells that the link is ready, so the port may be opened from here on.
    EXPECT_EQ(sim.Line(), link_);
    {
        RawPort port(link_);
        ASSERT_TRUE(port.ok());
        port.Write(Frame(7, Request(0x40, kHardwareVersion)));
        // 0x41 starts a segmented transfer, and the 10 is the length of the text in bytes, not a
        // version number.
        EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(7, Request(0x41, kHardwareVersion, 10))));
    }
    const int status = sim.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Checked before TearDown, so it is the program that removed its link on SIGTERM.
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimPty, TheExecutableTakesFaultsFromItsOptionsAndFromCommandLines) {
    SimProcess sim({"--serial", "--link", link_, "--abort", "0x2120:00=0x08000000", "--commands"});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.Line(), link_);
    RawPort port(link_);
    ASSERT_TRUE(port.ok());
    const Bytes read = Frame(1, Request(0x40, kTestReadOnly));
    port.Write(read);
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(1, Request(0x80, kTestReadOnly, 0x08000000))));

    sim.Send("--silent\n");
    // Wait for "ok" before writing to the port: commands and frames travel on separate channels,
    // and the request could otherwise overtake the command.
    EXPECT_EQ(sim.Line(), "ok");
    port.Write(read);
    EXPECT_TRUE(port.ReadSome(300).empty()) << "silent";

    sim.Send("clear\n");
    EXPECT_EQ(sim.Line(), "ok");
    port.Write(read);
    // The value is back although the abort came from the program's own arguments, so clear also
    // removes faults set at start.
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(1, Request(0x43, kTestReadOnly, 0x12345678))));

    sim.Send("--split 4,0\n");
    // A bad line is answered with an error and the program carries on, as the next command shows.
    EXPECT_EQ(sim.Line(), "error: invalid value for --split: 4,0");
    sim.Send("drive-fault\n");
    EXPECT_EQ(sim.Line(), "ok");
    port.Write(Frame(1, Request(0x40, kStatusword)));
    const Bytes answer = port.Read(10, 2000);
    ASSERT_EQ(answer.size(), 10u);
    // Byte 5 is the first data byte, after one leading byte and four SDO bytes, and so the low
    // half of the statusword.
    EXPECT_EQ(answer[5] & 0x4F, 0x0F) << "fault reaction active";
}

TEST_F(SimPty, TheExecutableSimulatesSeveralNodesOnOneLine) {
    // --fault applies to each of the three drives, so all of them report 0x2310 at first.
    SimProcess sim({"--serial", "--link", link_, "--nodes", "1,2,5", "--fault", "0x2310", "--commands"});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.Line(), link_);
    RawPort port(link_);
    ASSERT_TRUE(port.ok());
    // Each node answers with its own dictionary; the others stay silent.
    for (uint8_t node : {1, 2, 5}) {
        port.Write(Frame(node, Request(0x40, kErrorCode)));
        EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(node, Request(0x4B, kErrorCode, 0x2310)))) << int(node);
    }
    port.Write(Frame(3, Request(0x40, kErrorCode)));
    EXPECT_TRUE(port.ReadSome(300).empty()) << "no drive 3";

    // The "node 5" prefix limits the command to one drive; node 2 is read afterwards to show that
    // it kept its code.
    sim.Send("node 5 fault 0x4310\n");
    EXPECT_EQ(sim.Line(), "ok");
    port.Write(Frame(5, Request(0x40, kErrorCode)));
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(5, Request(0x4B, kErrorCode, 0x4310))));
    port.Write(Frame(2, Request(0x40, kErrorCode)));
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(2, Request(0x4B, kErrorCode, 0x2310)))) << "node 2 unchanged";
    sim.Send("node 9 clear\n");
    EXPECT_EQ(sim.Line(), "error: no simulated drive with that node number");
}

TEST_F(SimPty, TheExecutableRejectsBadUsage) {
    SimProcess sim({"--serial", "--delay-ms"});
    ASSERT_TRUE(sim.started());
    // The empty line comes from end of file when the program exits, not from a timeout.
    EXPECT_EQ(sim.Line(), "") << "nothing on standard output";
    int status = -1;
    const auto t0 = Clock::now();
    while (::waitpid(-1, &status, WNOHANG) == 0 && MsSince(t0) < 5000) std::this_thread::sleep_for(10ms);
    // Exit status 2 marks a usage error, apart from the 0 of a regular stop.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// The restart in real time, as a host sees it on the line.
TEST_F(SimPty, RestartFallsSilentForAboutASecond) {
    Drive& drive = MakeDrive();
    Start(drive);
    RawPort port(link_);
    ASSERT_TRUE(port.ok());
    port.Write(Frame(1, Request(0x2B, kRestart, 0xAA55)));
    EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(1, Request(0x60, kRestart))));
    // Starts after the restart has been answered, so the measured silence comes out slightly
    // short; the limits around one second are wide enough for that.
    const auto t0 = Clock::now();
    const Bytes read = Frame(1, Request(0x40, kStatusword));
    port.Write(read);
    EXPECT_TRUE(port.ReadSome(300).empty()) << "silent while restarting";
    Bytes answer;
    while (answer.empty() && MsSince(t0) < 5000) {
        // Requests sent during the silence are lost and not answered later, so the request is
        // repeated until one gets through.
        port.Write(read);
        answer = port.Read(10, 100);
    }
    const long silent_ms = MsSince(t0);
    EXPECT_GT(silent_ms, 500);
    EXPECT_LT(silent_ms, 3000);
    EXPECT_EQ(Hex(answer), Hex(Frame(1, Request(0x4B, kStatusword, 0x0240))));
}

}  // namespace
}  // namespace tarvel::sim::test
