// End to end over a serial link: the C API, the RS-232 driver and the
// simulated drive on a pseudo-terminal (natively) or a COM port (under Wine).
// What every link kind does is in links/every_link_test.cpp; here is what the
// serial link does besides, and what needs no link at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "e2e/drive_under_test.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::e2e {
namespace {

using namespace std::chrono_literals;

// An object number packs the index above an eight-bit subindex: 0x211005 is index 0x2110, subindex
// 5.
constexpr int kTestText = 0x210000;
constexpr int kDeviceName = 0x100800;
constexpr int kTestI8 = 0x211001;
constexpr int kTestU16 = 0x211005, kTestU32 = 0x211006;
constexpr int kTestReadOnly = 0x212000;

using tarvel::testing::C;
using tarvel::testing::Failed;
using tarvel::testing::LastError;
using tarvel::testing::Ok;
using tarvel::testing::OkInt;
using tarvel::testing::OkText;
using tarvel::testing::Take;

std::string Open(const std::string& port) { return Take(create_serial_port(const_cast<char*>(port.c_str()), 115200)); }

class SerialLink : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which still passes because
    // closing without a session answers Ok.
    void SetUp() override { ASSERT_EQ(Open(DrivePort()), Ok()) << LastError(); }
    void TearDown() override { EXPECT_EQ(Take(close_session()), Ok()); }
};

TEST_F(SerialLink, AnswersInPiecesAreJoined) {
    if (!HasDirectAccess()) GTEST_SKIP() << "needs the drive in this process";
    ASSERT_TRUE(SplitNextAnswers(3));
    EXPECT_EQ(Take(write_int(1, kTestU16, const_cast<char*>("U16"), 42)), Ok()) << LastError();
    EXPECT_EQ(Take(read_int(1, kTestU16, const_cast<char*>("U16"))), OkInt(42));
    // Read straight from the drive, past the link, so a write and a read that were wrong in the
    // same way cannot hide each other.
    EXPECT_EQ(GetInt(kTestU16), 42);
}

// One fault on the line, then reads and writes of three objects: no value
// that the drive does not hold is ever reported as success, and from the
// second exchange after the fault on every exchange succeeds.
TEST_F(SerialLink, OneFaultNeverGivesAWrongValueAndTheLinkRecovers) {
    if (!HasDirectAccess()) GTEST_SKIP() << "needs the drive in this process";
    // Each row spends its fault on one answer through --count 1, so a later failure is the
    // aftermath of that answer, such as late or surplus bytes.
    const struct Row {
        const char* what;
        std::vector<std::string> fault;
    } rows[] = {
        {"an answer 400 ms late", {"--delay-ms", "400", "--count", "1"}},
        {"200 noise bytes instead of an answer", {"--garbage", "200", "--count", "1"}},
        {"500 bytes after an answer", {"--extra", "500", "--count", "1"}},
        {"a burst of four answers", {"--repeat", "3", "--count", "1"}},
        {"a burst of four late answers", {"--repeat", "3", "--delay-ms", "350", "--count", "1"}},
        {"an answer of another node", {"--wrong-node", "--count", "1"}},
        {"a bad checksum", {"--bad-checksum", "--count", "1"}},
        {"an answer torn in two", {"--split", "4", "--split-pause-ms", "400", "--count", "1"}},
    };
    const char* u16 = "U16";
    const char* u32 = "U32";
    for (const Row& row : rows) {
        // Each exchange in turn meets the fault.
        for (int faulty = 0; faulty < 4; ++faulty) {
            SCOPED_TRACE(std::string(row.what) + " at exchange " + std::to_string(faulty));
            // Faults are cleared first so that a leftover one cannot hit the writes of the three
            // starting values.
            ASSERT_TRUE(SetFaults({}));
            ASSERT_EQ(Take(write_int(1, kTestU16, C(u16), 111)), Ok()) << LastError();
            ASSERT_EQ(Take(write_int(1, kTestU32, C(u32), 222)), Ok()) << LastError();
            ASSERT_EQ(Take(write_int(1, kTestI8, C("I8"), -1)), Ok()) << LastError();
            int64_t i8 = -1;
            int64_t i8_before = -1;  // a write that failed may or may not have been applied
            // Eight steps run the cycle of four exchanges twice, so even a fault at exchange 3
            // leaves 5, 6 and 7 to show the recovery.
            for (int step = 0; step < 8; ++step) {
                if (step == faulty) {
                    ASSERT_TRUE(SetFaults(row.fault));
                }
                std::string got;
                std::string want;
                switch (step % 4) {
                    case 0:
                        got = Take(read_int(1, kTestU16, C(u16)));
                        want = OkInt(111);
                        break;
                    case 1:
                        got = Take(read_int(1, kTestU32, C(u32)));
                        want = OkInt(222);
                        break;
                    case 2:
                        i8_before = i8;
                        // The value differs at each write, -12 at step 2 and -16 at step 6, so a
                        // stale answer cannot pass for the new one.
                        i8 = -10 - step;
                        got = Take(write_int(1, kTestI8, C("I8"), static_cast<int>(i8)));
                        want = Ok();
                        break;
                    case 3:
                        got = Take(read_int(1, kTestI8, C("I8")));
                        want = OkInt(i8);
                        break;
                }
                // If the write at step 2 failed, the drive may hold -12 or still -1, and the read
                // at step 3 may report either; at step 7 the choice is -16 or -12.
                if (step % 4 == 3 && got == OkInt(i8_before)) want = got;
                // A success must carry the wanted value at every step; a failure is forgiven only
                // at the faulty exchange and the next. With faulty at 2, exchanges 2 and 3 may
                // fail, but 0, 1 and 4 to 7 may not.
                if (got.rfind(R"({"ok":true)", 0) == 0) {
                    EXPECT_EQ(got, want) << "a wrong value as success at exchange " << step;
                } else if (step > faulty + 1 || step < faulty) {
                    ADD_FAILURE() << "exchange " << step << " failed: " << got;
                }
            }
        }
    }
    // The drive is shared by the whole process, so a fault left set would reach the tests that run
    // after this one.
    ASSERT_TRUE(SetFaults({}));
}

TEST(Session, NoSessionAndCloseTwice) {
    EXPECT_EQ(Take(close_session()), Ok());
    EXPECT_EQ(Take(close_session()), Ok());
    EXPECT_EQ(Take(read_int(1, kTestU16, const_cast<char*>("X"))), Failed("no session, create port first"));
    // A null type pointer is reported even with no session, so that check comes before the session
    // check, which the call above runs into.
    EXPECT_EQ(Take(read_int(1, kTestU16, nullptr)), Failed("dataType pointer is null"));
    EXPECT_EQ(Take(read_string(1, kTestText)), Failed("no session, create port first"));
    EXPECT_EQ(Take(write_string(1, kTestText, const_cast<char*>("x"))), Failed("no session, create port first"));
    EXPECT_EQ(LastError(), "no session, create port first");
    EXPECT_EQ(Take(create_serial_port(nullptr, 9600)), Failed("portName pointer is null"));
}

TEST(Session, OpeningTheOpenPortAgainFailsAndKeepsTheSession) {
    ASSERT_EQ(Open(DrivePort()), Ok());
    // The new link is opened before the old one closes, and the old session stays.
    EXPECT_EQ(Open(DrivePort()), Failed("Serial port busy"));
    EXPECT_EQ(Take(read_int(1, kTestReadOnly, const_cast<char*>("U32"))), OkInt(0x12345678));
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(Session, CloseWhileAnotherThreadTransfers) {
    ASSERT_EQ(Open(DrivePort()), Ok());
    // 300 characters are far more than one ten-byte frame carries, so a read spans many exchanges
    // and the close is likely to land inside one.
    const std::string text(300, 'q');
    ASSERT_EQ(Take(write_string(1, kTestText, const_cast<char*>(text.c_str()))), Ok());
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, failed{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string r = Take(read_string(1, kTestText));
            if (r == OkText(text)) {
                ++ok;
            } else {
                ++failed;  // the link closed under the transfer, or no session any more
                EXPECT_EQ(r.substr(0, 12), R"({"ok":false,)") << r;
            }
        }
    });
    // The first pause lets some reads succeed; the one after the close lets the reader meet the
    // missing session, so both counters end above zero.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Take(close_session()), Ok());
    std::this_thread::sleep_for(100ms);
    stop = true;
    reader.join();
    EXPECT_GT(ok.load(), 0);
    EXPECT_GT(failed.load(), 0);
}

TEST(Session, EightThreadsKeepTheirTextsWhole) {
    ASSERT_EQ(Open(DrivePort()), Ok());
    std::vector<std::string> texts;
    // Lengths run from 36 characters for thread 0 to 99 for thread 7, each with its own filler
    // letter, so a mix of two texts matches none of them.
    for (int t = 0; t < 8; ++t)
        texts.push_back("text of thread " + std::to_string(t) + std::string(20 + 9 * t, 'a' + t));
    const std::set<std::string> known(texts.begin(), texts.end());
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads share one object and even threads the other, so four writers compete for
            // each.
            const int od = t % 2 ? kTestText : kDeviceName;
            for (int round = 0; round < 5; ++round) {
                if (Take(write_string(1, od, const_cast<char*>(texts[t].c_str()))) != Ok()) ++bad;
                const std::string r = Take(read_string(1, od));
                bool whole = false;
                // Another thread may write between this thread's write and its read, so any of the
                // known texts is right as long as it is whole.
                for (const auto& k : known) whole = whole || r == OkText(k);
                if (!whole) {
                    ++bad;
                    ADD_FAILURE() << r;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Take(close_session()), Ok());
}

TEST(Ports, SerialListingWorks) {
    const std::string r = Take(list_ports(const_cast<char*>("serial")));
    EXPECT_EQ(r.substr(0, 11), R"({"ok":true,)") << r;
    // The error text shows the type upper-cased but not trimmed: the trailing space is enough to
    // have it refused.
    EXPECT_EQ(Take(list_ports(const_cast<char*>("Serial "))), Failed("invalid type: SERIAL "));
    EXPECT_EQ(Take(list_ports(const_cast<char*>("rs232"))), Failed("invalid type: RS232"));
    EXPECT_EQ(Take(list_ports(nullptr)), Failed("type pointer is null"));
}

}  // namespace
}  // namespace tarvel::e2e
