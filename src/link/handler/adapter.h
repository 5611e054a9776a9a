// The protocol handler of one link: the exchange engine and the integer
// and text transfers built on it.
//
// Locks: `Mutex` (the link lock) covers one raw exchange (write, drain,
// answer collection). `transferMu` makes each whole transfer exclusive
// against the other callers of the same link: all segments of a text, an
// integer transfer, and the flush after a failed exchange. It is always
// taken before `Mutex`. Close takes neither. A caller waits for either lock
// only until its own deadline, and then fails with "NG_CTX_DONE" having
// sent nothing.
//
// Resynchronisation: the byte-stream drivers (RS-232, Bluetooth LE) drop
// what is waiting on the link before each request, and every answer that
// fails a check (length, checksum, node, index, sub-index, function code or
// status) is followed by a flush, so a late answer, noise or a duplicate
// spoils at most the exchange it meets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "driver/driver.h"
#include "link/handler/cmd.h"
#include "link/handler/deadline_lock.h"
#include "link/handler/writer.h"
#include "link/types/datatype.h"
#include "link/util/bytes.h"
#include "link/util/deadline.h"
#include "link/util/transfer_log.h"

namespace tarvel::link::handler {

// One exchange collects (its answer and the flush after it together) for at
// most its link's answer wait and this much more, whatever the link
// delivers: an answer that dribbles in, or a link that never falls silent,
// fails that exchange within about a second.
inline constexpr std::chrono::milliseconds kCollectionSlack{1000};
// How far past its caller's deadline an exchange may still run (its write
// and its collection): an integer transfer that got the link just before its
// deadline ends no later than this after it.
inline constexpr std::chrono::milliseconds kPastDeadline{1000};
// What one collection keeps of a link that does not fall silent; the rest is
// counted, not kept (the answer is too long either way).
inline constexpr size_t kMaxKeptAnswerBytes = 1024;
inline constexpr std::chrono::milliseconds kWriteLimit{2000};
inline constexpr std::chrono::milliseconds kReadTimeout{300};
inline constexpr std::chrono::milliseconds kFlushReadTimeout{100};
inline constexpr std::chrono::milliseconds kRestartWait{2000};

// The latest an exchange of a caller with this deadline may end
// (kPastDeadline after it); the far future for one without.
std::chrono::steady_clock::time_point LatestEnd(const util::Deadline& ctx);

// What one exchange returns on every path. The Send and Recv texts are
// made from the bytes when asked for: only a transfer log, a trace or a
// failure's log line reads them.
struct Exchange {
    util::Bytes request;  // as handed to the link; empty when the exchange never got the link
    util::Bytes answer;
    Error error;
    // Until when the exchange may still read the link: its collection's end,
    // which a flush after a bad answer shares.
    std::chrono::steady_clock::time_point collect_until{};

    // The request as lower-case hexadecimal.
    std::string Send() const { return util::ToHex(request); }
    // The answer the same way; empty when none was collected.
    std::string Recv() const { return util::ToHex(answer); }
    util::SerialPacket Packet() const { return {Send(), Recv()}; }
};

// Judges an answer frame; the empty error means accepted. It refers to the
// caller's callable (a lambda at the call, which lives until the exchange
// has returned) instead of holding a copy: an exchange makes no allocation
// for its check.
class AnswerCheck {
public:
    AnswerCheck() = default;
    template <typename Check>
        requires(!std::is_same_v<std::remove_cvref_t<Check>, AnswerCheck>)
    AnswerCheck(const Check& check)  // NOLINT(google-explicit-constructor): a lambda at the call
        : check_(&check), call_([](const void* c, const util::Bytes& answer) -> Error {
              return (*static_cast<const Check*>(c))(answer);
          }) {}

    explicit operator bool() const { return call_ != nullptr; }
    Error operator()(const util::Bytes& answer) const { return call_(check_, answer); }

private:
    const void* check_ = nullptr;
    Error (*call_)(const void*, const util::Bytes&) = nullptr;
};

class Adapter {
public:
    explicit Adapter(std::unique_ptr<driver::DriverProto> driver);
    ~Adapter();

    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    const int64_t DataLength;
    const AdapterkeyframeIndex KeyframeIndex;

    driver::DriverRule GetRule() const { return driver->GetRule(); }

    // Closes the driver and ends the writer thread.
    Error Close();

    // Exchange engine. `ctx` bounds the wait for the link lock and for a
    // write still running from an earlier exchange; the exchange itself (its
    // write, its collection and its flush) ends no later than kPastDeadline
    // after it. Without a deadline (Never) only the exchange's own limits
    // hold: the write's, and the collection's answer wait + kCollectionSlack.
    Exchange wBytes(int64_t no, const util::Bytes& request, const util::Deadline& ctx = util::Deadline::Never());
    // Collects one answer, reading until it is whole, the link falls silent,
    // or `until` has passed.
    Result<util::Bytes> ack(int64_t no, std::chrono::steady_clock::time_point until);
    // Discards what the link still delivers, until it falls silent or
    // `until` has passed; without `until`, for one collection's time.
    Error flush(int64_t no, const Error& cause);
    Error flush(int64_t no, const Error& cause, std::chrono::steady_clock::time_point until);
    Error isOK(const util::Bytes& request, const util::Bytes& answer) const;
    Exchange wBytesAndCheck(int64_t no, const util::Bytes& request, const AnswerCheck& check = {},
                            const util::Deadline& ctx = util::Deadline::Never());

    // Integer objects.
    Result<int64_t> RInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od);
    Result<int64_t> WInt(const util::Deadline& ctx, int64_t no, int64_t od, int64_t value, const types::DataType& type);

    // One integer object of each of `nodes`, for a bus scan, in the order of
    // `nodes`; a node that did not answer has "no acknowledge from device".
    // On a link that sends to many nodes at once (CAN) every request goes out
    // together and the answers are collected within one answer wait; on any
    // other link node after node, each waiting `each_wait` for its answer to
    // begin (where the link's read timeout sets that wait). Each answer is
    // judged as RInt judges it. `ctx` bounds the whole.
    std::vector<Result<int64_t>> RIntOfEach(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                            const types::DataType& type, int64_t od,
                                            std::chrono::milliseconds each_wait);
    bool SendsToMany() const { return driver->SendsToMany(); }

    // Text objects.
    Error WTxt(const util::Deadline& ctx, int64_t no, int64_t od, const std::string& text);
    Result<std::string> RTxt(const util::Deadline& ctx, int64_t no, int64_t od);
    Result<util::Bytes> RBTxt(const util::Deadline& ctx, int64_t no, int64_t od);
    Result<uint32_t> getRTxtSize(int64_t no, const util::Bytes& request,
                                 const util::Deadline& ctx = util::Deadline::Never());
    // The segments of a text write; the empty text has one, the closing
    // segment without data (command byte 0x0F).
    static std::vector<std::array<uint8_t, 8>> sliceWDATA(const std::string& text);
    // A segment's answer: the acknowledgement with the segment's toggle
    // (0x20, 0x30), or the failure: "invalid id", an abort as "0x%08X", any
    // other code the joined "invalid function code" with "fn %X h-fn: %X".
    Error isWTxTOk(const util::Bytes& request, const util::Bytes& answer) const;

private:
    // RInt under the transfer lock.
    Result<int64_t> rInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od);
    // The read request of `od` to `no`; the failure a read's answer holds; its value.
    util::Bytes readRequest(int64_t no, int64_t od) const;
    Error readAnswerError(const util::Bytes& request, const util::Bytes& answer) const;
    Result<int64_t> readValue(const types::DataType& type, const util::Bytes& answer) const;
    // RIntOfEach on a link that sends to many nodes at once.
    std::vector<Result<int64_t>> rIntOfMany(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                            const types::DataType& type, int64_t od);
    Result<int64_t> wInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od, int64_t value);
    // The abort code of an 0x80 answer as "0x%08X", or "invalid data length" for a short one.
    Error abortError(const util::Bytes& answer) const;
    // "invalid id", "invalid address" or "invalid sub index" when the answer
    // names another node (where frames carry it), index or sub-index than
    // the request; success when it names the same.
    Error addressError(const util::Bytes& request, const util::Bytes& answer) const;
    // "invalid id" when the answer's node byte (where frames carry it) is not the request's.
    Error nodeError(const util::Bytes& request, const util::Bytes& answer) const;

    // The function codes a read of an integer accepts (the others are "invalid function code").
    static bool IsReadAnswerCode(uint8_t fn);

    std::shared_ptr<driver::DriverProto> driver;
    DeadlineLock Mutex;
    DeadlineLock transferMu;
    Writer writer;
};

std::unique_ptr<Adapter> NewAdapter(std::unique_ptr<driver::DriverProto> driver);

}  // namespace tarvel::link::handler
