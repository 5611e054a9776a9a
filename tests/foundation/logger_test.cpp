/*
 * Checks the text that a log record turns into and the two places it can end up: a sink set by the
 * program, or standard error. The sink case sees Debug records, while the standard error case
 * expects them to be left out.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "log/logger.h"

namespace tarvel::log {
namespace {

TEST(Logger, FormatsMessageThenAttributes) {
    Record r{Level::Info, "flush buffer....", {{"by", "invalid id"}, {"n", int64_t{12}}}};
    // The text with a space gets quotes, the number stays bare.
    EXPECT_EQ(FormatRecord(r), "INFO flush buffer.... by=\"invalid id\" n=12");
}

TEST(Logger, QuotesValuesThatNeedIt) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"k=v", "\"k=v\""},
        {"say \"x\"", "\"say \\\"x\\\"\""},
        {"two\nlines", "\"two\\nlines\""},
    };
    for (const Row& row : rows) EXPECT_EQ(FormatValue(row.in), row.out) << row.in;
}

TEST(Logger, SinkSeesEveryLevelAndCanBeRemoved) {
    std::vector<Record> seen;
    std::mutex mu;
    Sink previous = SetSink([&](const Record& r) {
        std::lock_guard lock(mu);
        seen.push_back(r);
    });
    Debug("d");
    Error("e", {{"error", tarvel::Error::New("boom")}});
    // The sink refers to seen and mu by reference, so the previous one has to be back before these
    // locals go out of scope.
    SetSink(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, Level::Debug);
    // The attribute was passed as an error and arrives in the record as its message.
    EXPECT_EQ(seen[1].attrs.at(0).value, "boom");
}

TEST(Logger, StandardErrorGetsWholeLinesFromManyThreads) {
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) Info("line", {{"thread", t}, {"i", i}});
        });
    }
    for (auto& th : threads) th.join();
    Debug("not written");
    const std::string out = testing::internal::GetCapturedStderr();
    size_t lines = 0, start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = out.substr(start, nl - start);
        ++lines;
        EXPECT_NE(line.find(" INFO line thread="), std::string::npos) << line;
        // A second "line" after the first would mean that two threads' records ran together.
        EXPECT_EQ(line.find("line", line.find("line") + 1), std::string::npos) << line;
    }
    // 8 threads with 50 records each; text without a closing line feed isn't counted.
    EXPECT_EQ(lines, 400u);
    EXPECT_EQ(out.find("not written"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::log
