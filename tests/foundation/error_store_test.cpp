/*
 * Checks the last-error store through its C entry points. errorManager() writes a message,
 * get_last_error_msg copies it into the caller's buffer and returns the bytes copied without the
 * NUL, and clear_last_error empties it. The tests cover truncation, unusable arguments and
 * simultaneous use from several threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "api/error_store.h"
#include "tarvel/tarvel.h"

namespace tarvel::api {
namespace {

// The store survives from test to test, so it is cleared on both sides to keep messages from
// leaking in or out.
class LastError : public testing::Test {
protected:
    void SetUp() override { clear_last_error(); }
    void TearDown() override { clear_last_error(); }
};

// With room for one byte only the terminator is written, so buf[1] keeps its x.
TEST_F(LastError, EmptyStore) {
    EXPECT_EQ(get_last_error_msg(nullptr, 0), 0);
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(get_last_error_msg(buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');
    EXPECT_EQ(get_last_error_msg(nullptr, 16), 0);  // no buffer: nothing written
}

// At most len - 1 bytes are copied, leaving room for the NUL. The message has 29 bytes, so 30 is
// the smallest length that holds it, and 29 loses the final t.
TEST_F(LastError, CopiesAndCutsByBytes) {
    errorManager().SetErrorString("no session, create port first");
    struct Row {
        int len;
        int want_n;
        const char* want;
    } rows[] = {{64, 29, "no session, create port first"},
                {30, 29, "no session, create port first"},
                {29, 28, "no session, create port firs"},
                {10, 9, "no sessio"},
                {1, 0, ""}};
    for (const Row& row : rows) {
        // Eight extra bytes of # behind the stated length reveal any write past it.
        std::vector<char> buf(static_cast<size_t>(row.len) + 8, '#');
        EXPECT_EQ(get_last_error_msg(buf.data(), row.len), row.want_n) << row.len;
        EXPECT_STREQ(buf.data(), row.want);
        for (size_t i = static_cast<size_t>(row.len); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << "wrote past " << row.len;
    }
    EXPECT_EQ(errorManager().GetError(), "no session, create port first");  // reading leaves it
}

TEST_F(LastError, BadBufferArgumentsWriteNothing) {
    errorManager().SetErrorString("stored");
    char buf[8] = "#######";
    // The smallest int is written as a subtraction because 2147483648 does not fit a 32-bit int; a
    // wider type in the list would not compile. Very large lengths are refused too, not just zero
    // and negative ones.
    for (int len : {0, -1, -2147483647 - 1, (1 << 30) + 1, 2147483647}) {
        EXPECT_EQ(get_last_error_msg(buf, len), 0) << len;
        EXPECT_STREQ(buf, "#######");
    }
    EXPECT_EQ(get_last_error_msg(nullptr, 64), 0);
}

// The cut may fall inside a character: length 2 leaves one byte, the first half of é, so callers
// can receive incomplete UTF-8.
TEST_F(LastError, MultiByteTextIsCutByBytes) {
    errorManager().SetErrorString("\xc3\xa9t\xc3\xa9");  // "été", 5 bytes
    char buf[3];
    EXPECT_EQ(get_last_error_msg(buf, 2), 1);
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0xC3);
    EXPECT_EQ(buf[1], '\0');
}

TEST_F(LastError, ClearEmpties) {
    errorManager().SetErrorString("x");
    clear_last_error();
    char buf[4];
    EXPECT_EQ(get_last_error_msg(buf, 4), 0);
}

// Four writers race four readers. A reader may find the store still empty, but otherwise has to
// see the prefix that all the messages share.
TEST_F(LastError, ReadersAndWritersOnManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the thread runs.
        threads.emplace_back([t] {
            const std::string text = "error of thread " + std::to_string(t);
            for (int i = 0; i < 2000; ++i) errorManager().SetErrorString(text);
        });
        threads.emplace_back([] {
            char buf[64];
            for (int i = 0; i < 2000; ++i) {
                const int n = get_last_error_msg(buf, sizeof buf);
                ASSERT_TRUE(n == 0 || std::strncmp(buf, "error of thread ", 16) == 0) << buf;
            }
        });
    }
    // Joining here ends all access before TearDown clears the store, and destroying a thread still
    // joinable would terminate the program.
    for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace tarvel::api
