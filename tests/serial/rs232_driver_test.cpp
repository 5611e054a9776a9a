// The RS-232 driver over a pseudo-terminal: short reads, timeouts, line
// settings, open failures and the closed port.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "driver/rs232/driver.h"
#include "pty.h"

namespace tarvel::driver::rs232 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::Pty;
using testing::Valid;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns nullptr after recording the failure, so callers check the pointer before going on.
std::unique_ptr<DriverProto> OpenOrFail(const std::string& name, int64_t baud = 9600) {
    Result<std::unique_ptr<DriverProto>> driver = NewDriver({name, baud});
    EXPECT_TRUE(driver.ok()) << driver.error().Message();
    return driver.ok() ? std::move(driver).value() : nullptr;
}

// Counts the entries Linux lists for this process. The listing itself holds a descriptor open and
// is counted too, so only the difference between two calls is meaningful.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Gives each test a fresh pseudo-terminal with a 9600 baud driver already open on it. gtest builds
// a new fixture object per test, so timeouts and closed ports do not carry over.
class Rs232OverPty : public ::testing::Test {
protected:
    void SetUp() override {
        driver = OpenOrFail(pty.SlaveName());
        // A fatal failure in SetUp keeps the test body from running with a null driver.
        ASSERT_NE(driver, nullptr);
    }

    // Declared before the driver and so destroyed after it: the line still exists while the driver
    // shuts down.
    Pty pty;
    std::unique_ptr<DriverProto> driver;
};

TEST(Rs232Open, BytesWaitingBeforeTheOpenAreDiscarded) {
    Pty pty;
    // The tail of an answer to an earlier host, still queued on the line.
    pty.Send({0x01, 0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0x00, 0x00, 0xDA});
    // Lets the ten bytes reach the slave's queue, which exists because Pty keeps its own slave
    // descriptor open. Without the pause they might arrive after the open and be read as new data.
    std::this_thread::sleep_for(50ms);
    std::unique_ptr<DriverProto> driver = OpenOrFail(pty.SlaveName());
    ASSERT_NE(driver, nullptr);
    ReceiveResult r = driver->Receive(1);
    ASSERT_FALSE(r.error) << r.error.Message();
    EXPECT_EQ(r.count, 0) << "stale bytes were taken for an answer";
}

TEST_F(Rs232OverPty, ReceiveReturnsWhatIsWaitingWithoutWaitingForTen) {
    // With a 2 s timeout, a Receive that held out for ten bytes would overrun the 1 s limit
    // checked below.
    ASSERT_FALSE(driver->SetReadTimeout(2s));
    pty.Send({0x01, 0x4F, 0x61, 0x60});
    Clock::time_point start = Clock::now();
    ReceiveResult r = driver->Receive(1);
    ASSERT_FALSE(r.error) << r.error.Message();
    // The buffer stays ten bytes long whatever arrived; only the first count bytes are data, which
    // is why Valid cuts it.
    EXPECT_EQ(r.buffer.size(), 10u);
    EXPECT_EQ(Valid(r), (std::vector<uint8_t>{0x01, 0x4F, 0x61, 0x60}));
    EXPECT_LT(SecondsSince(start), 1.0) << "waited for a full buffer instead of returning what was there";
}

TEST_F(Rs232OverPty, AnswerInPiecesComesInSuccessiveReceives) {
    ASSERT_FALSE(driver->SetReadTimeout(2s));
    // The first piece arrives while Receive is already waiting.
    std::thread drive([&] {
        std::this_thread::sleep_for(50ms);
        pty.Send(Bytes(3, 0x10));
    });
    Clock::time_point start = Clock::now();
    ReceiveResult first = driver->Receive(1);
    // Joined before any ASSERT, because an early return with the thread still joinable would
    // terminate the process.
    drive.join();
    ASSERT_FALSE(first.error) << first.error.Message();
    EXPECT_EQ(Valid(first), Bytes(3, 0x10));
    EXPECT_LT(SecondsSince(start), 1.0);

    // Continues the sequence: 0x10 to 0x12 came first, now 0x13 to 0x19, ten bytes in all.
    pty.Send(Bytes(7, 0x13));
    ReceiveResult second = driver->Receive(1);
    ASSERT_FALSE(second.error) << second.error.Message();
    EXPECT_EQ(Valid(second), Bytes(7, 0x13));
}

TEST_F(Rs232OverPty, MoreThanTenBytesNeedSeveralReceives) {
    const std::vector<uint8_t> sent = Bytes(15, 0x20);
    pty.Send(sent);
    std::vector<uint8_t> got;
    int receives = 0;
    // The cap of 20 and the check for a positive count stop the loop if bytes go missing. At most
    // ten bytes per call means that 15 need at least two calls.
    while (got.size() < sent.size() && receives < 20) {
        ReceiveResult r = driver->Receive(1);
        ASSERT_FALSE(r.error) << r.error.Message();
        ASSERT_LE(r.count, 10);
        ASSERT_GT(r.count, 0) << "silence before all bytes arrived";
        got.insert(got.end(), r.buffer.begin(), r.buffer.begin() + r.count);
        ++receives;
    }
    EXPECT_EQ(got, sent);
    EXPECT_GE(receives, 2);
}

// One step of the timeout test, with the window in seconds that the wait must fall into. The upper
// limits are generous to allow for a busy machine.
struct TimeoutRow {
    const char* name;
    std::optional<std::chrono::nanoseconds> set;  // none: the timeout of a fresh driver
    double min_s;
    double max_s;
};

TEST_F(Rs232OverPty, SilenceEndsAfterTheReadTimeoutWithNoBytesAndNoError) {
    // The rows share one driver, so their order matters: the first must run before any
    // SetReadTimeout to see the initial value, and the last shows that a long timeout can be
    // shortened again. The third is 2000 ms plus 999,999 ns, and its window accepts rounding
    // either way.
    const TimeoutRow rows[] = {
        {"after open (300 ms)", std::nullopt, 0.2, 2.0},
        {"flush (100 ms)", 100ms, 0.05, 1.0},
        {"2 s, given in nanoseconds", std::chrono::nanoseconds(2'000'999'999), 1.0, 6.0},
        {"back to 300 ms", 300ms, 0.2, 2.0},
    };
    for (const TimeoutRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.set) {
            ASSERT_FALSE(driver->SetReadTimeout(*row.set));
        }
        Clock::time_point start = Clock::now();
        ReceiveResult r = driver->Receive(1);
        double waited = SecondsSince(start);
        EXPECT_EQ(r.count, 0);
        EXPECT_FALSE(r.error) << r.error.Message();
        EXPECT_GE(waited, row.min_s);
        EXPECT_LE(waited, row.max_s);
    }
}

// A read that must end by a given time waits no longer than until then, and
// the next read has the port's own timeout again.
TEST_F(Rs232OverPty, ReceiveBeforeShortensOnlyThatRead) {
    ASSERT_FALSE(driver->SetReadTimeout(2s));
    Clock::time_point start = Clock::now();
    ReceiveResult shortened = driver->ReceiveBefore(1, start + 100ms);
    EXPECT_EQ(shortened.count, 0);
    EXPECT_FALSE(shortened.error) << shortened.error.Message();
    EXPECT_LT(SecondsSince(start), 1.0);
    start = Clock::now();
    ReceiveResult whole = driver->ReceiveBefore(1, start + 10s);
    EXPECT_EQ(whole.count, 0);
    EXPECT_GE(SecondsSince(start), 1.0) << "the read timeout of 2 s was not restored";
    // Past its end it only takes what is there.
    pty.Send(Bytes(4, 0x31));
    std::this_thread::sleep_for(50ms);
    ReceiveResult waiting = driver->ReceiveBefore(1, Clock::now() - 1s);
    EXPECT_EQ(Valid(waiting), Bytes(4, 0x31));
}

TEST_F(Rs232OverPty, WriteSendsTheWholeFrameAndDrainSucceeds) {
    const std::vector<uint8_t> frame = {0x01, 0x40, 0x61, 0x60, 0x00, 0, 0, 0, 0, 0xDE};
    WriteResult w = driver->Write(1, frame);
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(w.count, 10);
    EXPECT_FALSE(driver->Drain());
    // Collect returns as soon as ten bytes are in, so the 2 s is spent only if some are missing.
    EXPECT_EQ(pty.Collect(frame.size(), 2s), frame);
}

TEST_F(Rs232OverPty, RuleIsNodeByteAndChecksumOnEveryCall) {
    for (int i = 0; i < 3; ++i) {
        DriverRule rule = driver->GetRule();
        EXPECT_TRUE(rule.WithNO);
        EXPECT_TRUE(rule.WithCHK);
    }
    // The rule must not depend on the port being open, so it is asked for again after the close.
    ASSERT_FALSE(driver->Close());
    DriverRule rule = driver->GetRule();
    EXPECT_TRUE(rule.WithNO && rule.WithCHK);
}

TEST_F(Rs232OverPty, ClosedPortFailsEveryOperationAndClosesOnce) {
    ASSERT_FALSE(driver->Close());
    ReceiveResult r = driver->Receive(1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.error.Message(), "Port has been closed: Bad file descriptor");
    WriteResult w = driver->Write(1, Bytes(10, 0));
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.error.Message(), "Port has been closed: Bad file descriptor");
    EXPECT_EQ(driver->Drain().Message(), "Port has been closed: Bad file descriptor");
    EXPECT_EQ(driver->SetReadTimeout(100ms).Message(), "Port has been closed: Bad file descriptor");
    EXPECT_FALSE(driver->Close()) << "a second close is no failure";
}

TEST_F(Rs232OverPty, FarEndGoingAwayEndsReceiveWithAnError) {
    // The 2 s timeout lies above the 1 s limit below, so a Receive that merely timed out would
    // fail the test. Silence and a lost line both give a count of 0; only the error tells them
    // apart.
    ASSERT_FALSE(driver->SetReadTimeout(2s));
    pty.CloseMaster();
    Clock::time_point start = Clock::now();
    ReceiveResult r = driver->Receive(1);
    EXPECT_TRUE(r.error) << "a vanished port read as silence";
    EXPECT_EQ(r.count, 0);
    EXPECT_LT(SecondsSince(start), 1.0);
}

// Opens a new pseudo-terminal at each rate and reads back what the driver configured. A rate of 0
// is expected to give 9600.
TEST(Rs232LineSettings, RawEightNoneOneAtTheGivenRate) {
    struct Row {
        int64_t baud;
        speed_t speed;
    } rows[] = {{0, B9600}, {9600, B9600}, {19200, B19200}, {115200, B115200}, {4000000, B4000000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.baud);
        Pty pty;
        std::unique_ptr<DriverProto> driver = OpenOrFail(pty.SlaveName(), row.baud);
        ASSERT_NE(driver, nullptr);
        termios tio{};
        // Line settings belong to the terminal, not to a descriptor, so the test's own slave
        // descriptor shows what the driver set through its own.
        ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), row.speed);
        EXPECT_EQ(::cfgetispeed(&tio), row.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // No parity, one stop bit and no hardware flow control: each of these flags would change
        // that if set.
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
        // Frames are binary, and these flags would alter or swallow bytes: ICRNL turns 0x0D into
        // 0x0A, ISTRIP clears the top bit, and IXON takes 0x11 and 0x13 as flow control.
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // ICANON would hold input back until a line ends, ECHO would send the drive's bytes back
        // to it, and ISIG would turn some bytes into signals.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_FALSE(driver->Close());
    }
}

TEST(Rs232Open, FailuresGiveTheirTextAndLeaveNoDescriptorOpen) {
    Pty pty;
    const std::string file = ::testing::TempDir() + "tarvel_not_a_port.txt";
    // The temporary stream closes at the end of this statement, so it does not disturb the
    // descriptor counts below.
    std::ofstream(file) << "plain file";
    struct Row {
        std::string name;
        int64_t baud;
        std::string text;
    } rows[] = {
        {"/dev/tarvel-no-such-port", 9600, "Serial port not found"},
        {"/dev/no-such-dir/ttyUSB0", 9600, "Serial port not found"},
        {file, 9600, "Invalid serial port"},
        {"/dev/null", 9600, "Invalid serial port"},
        {"/", 9600, "Is a directory"},
        {pty.SlaveName(), -1, "Invalid serial port"},
        {pty.SlaveName(), 12345, "Invalid serial port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " @ " + std::to_string(row.baud));
        // Taken after the Pty is open, so a higher count afterwards can only come from the failed
        // open. This matters where the path can be opened but is then refused, as with a plain
        // file or a rate of 12345.
        int before = OpenDescriptors();
        Result<std::unique_ptr<DriverProto>> driver = NewDriver({row.name, row.baud});
        ASSERT_FALSE(driver.ok());
        EXPECT_EQ(driver.error().Message(), row.text);
        EXPECT_EQ(OpenDescriptors(), before);
    }
    std::remove(file.c_str());
    // A refused rate left the port free for a good open.
    EXPECT_NE(OpenOrFail(pty.SlaveName()), nullptr);
}

TEST(Rs232Open, SecondOpenOfAPortIsBusyUntilTheFirstCloses) {
    Pty pty;
    std::unique_ptr<DriverProto> first = OpenOrFail(pty.SlaveName());
    ASSERT_NE(first, nullptr);
    // The Pty already holds the slave open, yet the first open succeeded, so being busy depends on
    // the first driver's claim and not merely on another open descriptor.
    Result<std::unique_ptr<DriverProto>> second = NewDriver({pty.SlaveName(), 9600});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().Message(), "Serial port busy");

    // Close alone must release the port, as the first driver object is still alive when the third
    // open is tried.
    ASSERT_FALSE(first->Close());
    std::unique_ptr<DriverProto> third = OpenOrFail(pty.SlaveName());
    EXPECT_NE(third, nullptr);
}

TEST(Rs232List, ListsDevPathsWithoutError) {
    Result<std::map<std::string, std::string>> ports = ListCOMs();
    ASSERT_TRUE(ports.ok()) << ports.error().Message();
    // A machine without serial ports gives an empty map, which passes.
    for (const auto& [name, description] : *ports) {
        // rfind limited to position 0 can match only at the start, which makes this a prefix
        // check.
        EXPECT_EQ(name.rfind("/dev/", 0), 0u) << name;
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
}

}  // namespace
}  // namespace tarvel::driver::rs232
