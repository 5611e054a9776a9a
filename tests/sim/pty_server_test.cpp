#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "objects.h"
#include "posix/pty_server.h"
#include "sim/raw_port.h"
#include "sim/sdo_frames.h"

extern char** environ;

namespace tarvel::sim::test {
namespace {

using namespace objects;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Frame(uint8_t node, const SdoFrame& sdo) {
    const SerialFrame f = MakeSerialFrame(node, sdo);
    return Bytes(f.begin(), f.end());
}

long MsSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

class SimPty : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tarvel-sim-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        link_ = dir_ + "/ttyDRIVE";
    }
    void TearDown() override {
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
        struct stat st{};
        return ::lstat(link_.c_str(), &st) == 0;
    }

    std::string dir_, link_;
    std::optional<Drive> drive_;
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
        seg[0] = static_cast<uint8_t>((j % 2) * 16 + (7 * j + 7 >= text.size() ? (7 - m) * 2 + 1 : 0));
        std::copy_n(text.begin() + static_cast<long>(7 * j), m, seg.begin() + 1);
        EXPECT_EQ(exchange(seg)[0], j % 2 ? 0x30 : 0x20);
    }
    EXPECT_EQ(drive.ReadText(kTestText), text);
}

TEST_F(SimPty, TheHostMayCloseAndReopenThePort) {
    Drive& drive = MakeDrive();
    Start(drive);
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
    EXPECT_GE(MsSince(t0), 300);
}

TEST_F(SimPty, SplitAnswerArrivesInPieces) {
    Drive& drive = MakeDrive();
    Faults f;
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
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(port.ReadSome(100).empty()) << i;
    drive.ClearFaults();
    std::this_thread::sleep_for(100ms);
    while (!port.ReadSome(50).empty()) {
    }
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
    Start(drive);
    { RawPort port(link_); }
    std::this_thread::sleep_for(3s);  // long enough to fill the pty's buffer
    const auto t0 = Clock::now();
    server_.reset();
    EXPECT_LT(MsSince(t0), 2000);
}

// The executable as a test fixture runs it.
TEST_F(SimPty, TheExecutablePrintsItsPathServesAndCleansUpOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string exe = TARVEL_DRIVE_SIM_EXE;
    std::vector<std::string> args = {exe, "--serial", "--link", link_, "--node", "7"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto t0 = Clock::now();
    while (line.find('\n') == std::string::npos && MsSince(t0) < 5000 && ::poll(&p, 1, 5000) > 0) {
        char c[64];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    ::close(out[0]);
    EXPECT_EQ(line, link_ + "\n");

    {
        RawPort port(link_);
        ASSERT_TRUE(port.ok());
        port.Write(Frame(7, Request(0x40, kHardwareVersion)));
        EXPECT_EQ(Hex(port.Read(10, 2000)), Hex(Frame(7, Request(0x41, kHardwareVersion, 10))));
    }

    ::kill(pid, SIGTERM);
    int status = -1;
    const auto t1 = Clock::now();
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (MsSince(t1) > 5000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "did not stop on SIGTERM";
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(LinkExists());
}

}  // namespace
}  // namespace tarvel::sim::test
