// A byte-stream link that goes out of step: the engine must never report a
// wrong value as success, and the link must be back in step within one
// exchange after a single fault.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "support/fake_driver.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"

namespace tarvel::link::handler {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::Frame;
using tarvel::testing::WithChecksum;
using types::DataType;

// What one request's answer suffers.
enum class Fault {
    None,
    LateBeforeNext,   // the answer comes after the read timeout, before the next request
    LateDuringNext,   // the answer comes after the read timeout, once the next request is out
    Noise,            // 200 bytes that are no frame come first
    Extra,            // 500 bytes follow the answer
    Burst,            // the answer three times
    BurstDuringNext,  // the answer, then two copies once the next request is out
    WriteAckToRead,   // a read is answered with the acknowledgement of a write (0x60)
    StrayFrame,       // a good frame for another object comes first
};

// A drive on a serial line, seen from the host: the driver drops what waits
// on the line before each request, as the RS-232 and Bluetooth LE drivers do.
class LineDrive : public driver::DriverProto {
public:
    std::map<int, uint16_t> objects;  // od -> value
    std::map<int, Fault> faults;      // request number (from 0) -> fault

    Error Close() override { return {}; }
    Error Drain() override { return {}; }
    driver::DriverRule GetRule() const override { return {true, true}; }
    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }

    driver::ReceiveResult Receive(int64_t) override {
        std::lock_guard lock(mu_);
        if (line_.empty()) return {0, Frame(10, 0), {}};
        Frame piece;
        while (!line_.empty() && piece.size() < 10) {
            piece.push_back(line_.front());
            line_.pop_front();
        }
        return {static_cast<int64_t>(piece.size()), piece, {}};
    }

    driver::WriteResult Write(int64_t, std::span<const uint8_t> frame) override {
        std::lock_guard lock(mu_);
        line_.clear();  // the driver's discard: what was there before it goes
        before_discard_.clear();
        Put(after_discard_);  // what comes after it stays
        after_discard_.clear();
        const Fault fault = faults.count(requests_) ? faults[requests_] : Fault::None;
        ++requests_;
        const Frame answer = Serve(Frame(frame.begin(), frame.end()), fault);
        switch (fault) {
            case Fault::LateBeforeNext: before_discard_ = answer; break;
            case Fault::LateDuringNext: after_discard_ = answer; break;
            case Fault::Noise:
                Put(Frame(200, 0xA5));
                Put(answer);
                break;
            case Fault::Extra:
                Put(answer);
                Put(Frame(500, 0xEE));
                break;
            case Fault::Burst:
                for (int i = 0; i < 3; ++i) Put(answer);
                break;
            case Fault::BurstDuringNext:
                Put(answer);
                after_discard_ = answer;
                after_discard_.insert(after_discard_.end(), answer.begin(), answer.end());
                break;
            case Fault::StrayFrame:
                Put(Stray());
                Put(answer);
                break;
            default: Put(answer); break;
        }
        return {static_cast<int64_t>(frame.size()), {}};
    }

private:
    void Put(const Frame& bytes) { line_.insert(line_.end(), bytes.begin(), bytes.end()); }

    static Frame Stray() { return WithChecksum({0x01, 0x4B, 0x77, 0x20, 0x00, 0x99, 0x99, 0x00, 0x00}); }

    Frame Serve(const Frame& req, Fault fault) {
        const int od = req[2] << 8 | req[3] << 16 | req[4];
        Frame ans = {req[0], 0x60, req[2], req[3], req[4], 0, 0, 0, 0};
        if (req[1] == 0x40 && fault != Fault::WriteAckToRead) {
            ans[1] = 0x4B;
            ans[5] = static_cast<uint8_t>(objects[od]);
            ans[6] = static_cast<uint8_t>(objects[od] >> 8);
        } else if (req[1] == 0x2B) {
            objects[od] = static_cast<uint16_t>(req[5] | req[6] << 8);
        }
        return WithChecksum(ans);
    }

    std::mutex mu_;
    std::deque<uint8_t> line_;
    Frame before_discard_, after_discard_;
    int requests_ = 0;
};

// od as the host gives it: index * 256 + sub-index.
constexpr int64_t kA = 0x604100, kB = 0x606100, kC = 0x604000;

TEST(Resync, NeverAWrongValueAndInStepWithinOneExchange) {
    const struct Row {
        const char* what;
        Fault fault;
    } rows[] = {
        {"late answer, before the next request", Fault::LateBeforeNext},
        {"late answer, during the next exchange", Fault::LateDuringNext},
        {"200 noise bytes", Fault::Noise},
        {"500 extra bytes", Fault::Extra},
        {"a burst of three answers", Fault::Burst},
        {"a burst that lasts into the next exchange", Fault::BurstDuringNext},
        {"a write acknowledgement to a read", Fault::WriteAckToRead},
        {"a stray frame first", Fault::StrayFrame},
    };
    // A read of A, B, a write of C and a read of C, twice over; every step
    // in turn meets the fault.
    constexpr int kSteps = 8;
    for (const Row& row : rows) {
        for (int faulty = 0; faulty < kSteps - 2; ++faulty) {
            SCOPED_TRACE(std::string(row.what) + " at step " + std::to_string(faulty));
            auto owned = std::make_unique<LineDrive>();
            LineDrive* drive = owned.get();
            drive->objects = {{0x604100, 111}, {0x606100, 222}, {0x604000, 0}};
            drive->faults[faulty] = row.fault;
            auto adapter = NewAdapter(std::move(owned));
            const DataType u16("Unsigned16");
            for (int step = 0; step < kSteps; ++step) {
                const auto ctx = util::Deadline::After(5s);
                Error err;
                switch (step % 4) {
                    case 0:
                    case 1: {
                        const int64_t od = step % 4 == 0 ? kA : kB;
                        Result<int64_t> got = adapter->RInt(ctx, 1, u16, od);
                        if (got.ok()) {
                            EXPECT_EQ(*got, od == kA ? 111 : 222) << "a wrong value as success at step " << step;
                        }
                        err = got.ok() ? Error{} : got.error();
                        break;
                    }
                    case 2: err = adapter->WInt(ctx, 1, kC, 300 + step, u16).error(); break;
                    case 3: {
                        Result<int64_t> got = adapter->RInt(ctx, 1, u16, kC);
                        // The write before may have failed although the drive applied it.
                        if (got.ok()) {
                            EXPECT_EQ(*got, 300 + step - 1) << "a wrong value as success at step " << step;
                        }
                        err = got.ok() ? Error{} : got.error();
                        break;
                    }
                }
                // The faulty exchange and the one after it may fail; then the link is in step.
                if (step > faulty + 1 || step < faulty) {
                    EXPECT_FALSE(err) << "step " << step << ": " << err.Message();
                }
            }
        }
    }
}

TEST(Resync, WrongAnswersAreFlushed) {
    const struct Row {
        const char* what;
        Fault fault;
        std::string error;
    } rows[] = {
        {"write acknowledgement", Fault::WriteAckToRead, "invalid function code"},
        {"stray frame", Fault::StrayFrame, "invalid address"},
        {"noise", Fault::Noise, "invalid checksum\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tarvel::testing::LogCapture logs;
        auto owned = std::make_unique<LineDrive>();
        owned->objects = {{0x604100, 111}};
        owned->faults[0] = row.fault;
        auto adapter = NewAdapter(std::move(owned));
        Result<int64_t> got = adapter->RInt(util::Deadline::After(5s), 1, DataType("Unsigned16"), kA);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().Message().substr(0, row.error.size()), row.error);
        const auto flushes = logs.With("flush buffer....");
        ASSERT_EQ(flushes.size(), 1u);
        EXPECT_EQ(flushes[0].attrs.at(0).value.substr(0, row.error.size()), row.error);
    }
}

}  // namespace
}  // namespace tarvel::link::handler
