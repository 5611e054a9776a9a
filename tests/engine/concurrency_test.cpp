#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "engine/fake_driver.h"
#include "link/errors.h"
#include "link/handler/adapter.h"

namespace tarvel::link::handler {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::FakeDriver;
using tarvel::testing::Frame;
using tarvel::testing::WithChecksum;

// A drive with text objects and one segmented transfer in progress at a
// time, as a real SDO server has: segments of two interleaved transfers
// would land in the wrong object.
class TextDrive {
public:
    std::optional<Frame> Answer(const Frame& req) {
        std::lock_guard lock(mu_);
        const uint8_t fn = req[1];
        Frame ans(9, 0);
        ans[0] = req[0];
        if (fn == 0x21) {  // open a write
            current_ = Key(req);
            objects_[current_].clear();
            ans[1] = 0x60;
            std::copy(req.begin() + 2, req.begin() + 5, ans.begin() + 2);
        } else if (fn == 0x40) {  // open a read
            current_ = Key(req);
            offset_ = 0;
            const auto size = static_cast<uint32_t>(objects_[current_].size());
            ans[1] = 0x41;
            std::copy(req.begin() + 2, req.begin() + 5, ans.begin() + 2);
            for (int i = 0; i < 4; ++i) ans[5 + i] = static_cast<uint8_t>(size >> (8 * i));
        } else if (fn == 0x60 || fn == 0x70) {  // read segment
            const std::string& text = objects_[current_];
            const size_t n = std::min<size_t>(7, text.size() - offset_);
            const bool last = offset_ + n >= text.size();
            ans[1] = static_cast<uint8_t>((fn & 0x10) | (last ? ((7 - n) << 1) | 1 : 0));
            for (size_t i = 0; i < n; ++i) ans[2 + i] = static_cast<uint8_t>(text[offset_ + i]);
            offset_ += n;
        } else {  // write segment
            const size_t free_bytes = (fn & 0x01) ? ((fn >> 1) & 0x07) : 0;
            for (size_t i = 0; i < 7 - free_bytes; ++i) objects_[current_] += static_cast<char>(req[2 + i]);
            ans[1] = static_cast<uint8_t>((fn & 0x10) | 0x20);
        }
        return WithChecksum(ans);
    }

private:
    static int Key(const Frame& req) { return req[2] | req[3] << 8 | req[4] << 16; }
    std::mutex mu_;
    std::map<int, std::string> objects_;
    int current_ = 0;
    size_t offset_ = 0;
};

TEST(Concurrency, TextTransfersOnOneLinkNeverInterleave) {
    auto fake = std::make_unique<FakeDriver>();
    auto drive = std::make_shared<TextDrive>();
    fake->server = [drive](const Frame& req) { return drive->Answer(req); };
    auto adapter = NewAdapter(std::move(fake));

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const int64_t od = 0x210000 + t * 0x100;
            for (int round = 0; round < 10; ++round) {
                const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(round) +
                                         std::string(static_cast<size_t>(t * 5 + round), 'a' + t);
                if (adapter->WTxt(util::Deadline::After(5s), 1, od, text)) ++failures;
                auto back = adapter->RTxt(util::Deadline::After(5s), 1, od);
                if (!back.ok() || *back != text) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Concurrency, ATransferWhoseTimeRanOutWhileWaitingSendsNothing) {
    auto fake = std::make_unique<FakeDriver>();
    FakeDriver* raw = fake.get();
    raw->write_block = 700ms;
    raw->Answer({WithChecksum({0x01, 0x60, 0x40, 0x60, 0x00, 0, 0, 0, 0})});
    auto adapter = NewAdapter(std::move(fake));
    std::thread slow([&] {
        EXPECT_FALSE(adapter->WInt(util::Deadline::After(5s), 1, 0x604000, 6, types::DataType("Unsigned16")).error());
    });
    std::this_thread::sleep_for(100ms);
    auto late = adapter->RInt(util::Deadline::After(300ms), 1, types::DataType("Unsigned16"), 0x604100);
    slow.join();
    EXPECT_TRUE(Is(late.error(), Errors().CtxDone));
    EXPECT_EQ(raw->Writes().size(), 1u);
}

// A caller behind another caller's transfer waits only until its own
// deadline, then fails having sent nothing; it does not wait for the other
// transfer to end.
TEST(Concurrency, WaitingForAnotherTransferEndsAtTheWaitersDeadline) {
    const struct Row {
        const char* what;
        std::chrono::milliseconds write_block;
        // Runs on another thread and keeps the link busy for about 3 s.
        std::function<void(Adapter&)> busy;
        std::chrono::milliseconds late_caller_comes;  // after the start of the busy transfer
        size_t busy_writes;
    } rows[] = {
        // The opening and ten segments, 300 ms each.
        {"a long text write holds the transfer lock", 300ms,
         [](Adapter& a) { (void)a.WTxt(util::Deadline::After(5s), 1, 0x100800, std::string(70, 'x')); }, 100ms, 11},
        // One write that outlasts its 2-second limit by a second: the late
        // caller comes after the busy read has given up on it.
        {"an abandoned write still runs inside the driver", 3000ms,
         [](Adapter& a) { (void)a.RInt(util::Deadline::After(5s), 1, types::DataType("Unsigned16"), 0x604100); },
         2300ms, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto fake = std::make_unique<FakeDriver>();
        FakeDriver* raw = fake.get();
        raw->write_block = row.write_block;
        // Accepts every request: a write or its opening with 0x60, a segment with 0x20/0x30.
        raw->server = [](const Frame& req) -> std::optional<Frame> {
            Frame ans(req.begin(), req.end() - 1);
            ans[1] = (req[1] & 0xE0) == 0 ? static_cast<uint8_t>((req[1] & 0x10) | 0x20) : 0x60;
            return WithChecksum(ans);
        };
        auto adapter = NewAdapter(std::move(fake));
        const auto busy_start = std::chrono::steady_clock::now();
        std::thread busy([&] { row.busy(*adapter); });
        std::this_thread::sleep_until(busy_start + row.late_caller_comes);
        const auto start = std::chrono::steady_clock::now();
        auto late = adapter->RInt(util::Deadline::After(300ms), 1, types::DataType("Unsigned16"), 0x606100);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(Is(late.error(), Errors().CtxDone)) << late.error().Message();
        // The order of magnitude of the caller's own 300 ms, not the seconds the other transfer takes.
        EXPECT_LT(waited, 1500ms);
        busy.join();
        std::this_thread::sleep_until(busy_start + 3500ms);  // every busy write is done
        // Only the busy transfer's frames went out.
        EXPECT_EQ(raw->Writes().size(), row.busy_writes);
        for (const Frame& w : raw->Writes()) EXPECT_NE(w[2], 0x61) << "the late read of 0x6061 was sent";
    }
}

}  // namespace
}  // namespace tarvel::link::handler
