// The exchange engine: one request, one answer of DataLength bytes, judged.
#include <cstdio>

#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "link/handler/chk.h"
#include "log/logger.h"
#include "platform/process_end.h"

namespace tarvel::link::handler {

// Members initialise in declaration order, so DataLength and KeyframeIndex must be declared before
// driver, whose initialiser empties d, and writer after it, since it copies driver.
Adapter::Adapter(std::unique_ptr<driver::DriverProto> d)
    : DataLength(handler::DataLength(d->GetRule())),
      KeyframeIndex(KeyframeIndexFor(d->GetRule())),
      driver(std::move(d)),
      writer(driver) {}

Adapter::~Adapter() {
    if (platform::ProcessIsEnding()) {
        // The process's other threads are gone, perhaps inside a call on the
        // link: closing the driver would wait for them. The system releases
        // the port, the adapter and the memory.
        writer.Abandon();
        // Moved to the heap and leaked on purpose: the member is left empty, so its destructor
        // does not release the driver.
        static_cast<void>(new std::shared_ptr<driver::DriverProto>(std::move(driver)));
        return;
    }
    writer.Stop(std::chrono::seconds(3));
}

std::unique_ptr<Adapter> NewAdapter(std::unique_ptr<driver::DriverProto> driver) {
    return std::make_unique<Adapter>(std::move(driver));
}

// Does not take Mutex, so it can cut into a running exchange. Later writes then go straight to the
// closed driver, and the destructor's Stop returns at once.
Error Adapter::Close() {
    Error err = driver->Close();
    // Closing the port unblocks a write stuck inside the driver.
    writer.Stop(kWriteLimit);
    return err;
}

using Clock = std::chrono::steady_clock;

Clock::time_point LatestEnd(const util::Deadline& ctx) {
    if (ctx.When() >= Clock::time_point::max() - kPastDeadline) return Clock::time_point::max();
    return ctx.When() + kPastDeadline;
}

Exchange Adapter::wBytes(int64_t no, const util::Bytes& request, const util::Deadline& ctx) {
    Exchange out;
    DeadlineLock::Guard lock(Mutex, ctx);
    if (!lock) {
        out.error = driver::Errors().CtxDone;
        return out;
    }
    out.request = request;
    const Clock::time_point latest = LatestEnd(ctx);
    const Clock::time_point write_start = Clock::now();
    const auto write_limit =
        std::min<Clock::duration>(kWriteLimit, std::max(latest - write_start, Clock::duration::zero()));
    std::optional<Error> written = writer.Write(no, request, write_limit, ctx);
    if (!written) {
        out.error = driver::Errors().OperationTimeout;
        return out;
    }
    if (*written) {
        out.error = *written;
        return out;
    }
    if (driver->SplitsWrite()) {
        // The second half of the driver's Write, here instead of on the
        // writer thread: the wait for the answer, within the write's limit.
        std::optional<driver::WriteResult> answered = driver->AwaitAnswer(no, write_start + write_limit);
        if (!answered) {
            out.error = driver::Errors().OperationTimeout;
            return out;
        }
        if (answered->error) {
            out.error = answered->error;
            return out;
        }
    }
    if (Error err = driver->Drain()) {
        out.error = err;
        return out;
    }
    out.collect_until = std::min(latest, Clock::now() + driver->AnswerWait() + kCollectionSlack);
    Result<util::Bytes> collected = ack(no, out.collect_until);
    if (collected.ok()) out.answer = std::move(collected.value());
    if (!collected.ok()) {
        out.error = collected.error();
    } else if (out.answer.empty()) {
        out.error = driver::Errors().NoAcknowledge;
    }
    return out;
}

Result<util::Bytes> Adapter::ack(int64_t no, Clock::time_point until) {
    util::Bytes collected;
    collected.reserve(static_cast<size_t>(DataLength));
    size_t total = 0;
    do {
        driver::ReceiveResult piece = driver->ReceiveBefore(no, until);
        if (piece.error) return piece.error;
        if (piece.count <= 0) return collected;
        const size_t n = std::min(static_cast<size_t>(piece.count), piece.buffer.size());
        const size_t kept = std::min(n, kMaxKeptAnswerBytes - std::min(collected.size(), kMaxKeptAnswerBytes));
        collected.insert(collected.end(), piece.buffer.begin(), piece.buffer.begin() + static_cast<ptrdiff_t>(kept));
        total += n;
        if (static_cast<int64_t>(total) == DataLength) return collected;
    } while (Clock::now() < until);
    // The link did not fall silent in time: what was collected is judged as it is.
    return collected;
}

Error Adapter::flush(int64_t no, const Error& cause) {
    return flush(no, cause, Clock::now() + driver->AnswerWait() + kCollectionSlack);
}

Error Adapter::flush(int64_t no, const Error& cause, Clock::time_point until) {
    log::Info("flush buffer....", {{"by", cause}});
    IgnoreError(driver->SetReadTimeout(kFlushReadTimeout), "a driver with a wait of its own keeps it");
    Error result;
    for (;;) {
        if (Clock::now() >= until) {
            result = Error::New("link did not fall silent");
            log::Error("flush error", {{"error", result}});
            result = Error::WrapPrefix("flush error: ", result);
            break;
        }
        driver::ReceiveResult piece = driver->ReceiveBefore(no, until);
        if (Is(piece.error, driver::EndOfStream())) break;
        if (piece.error) {
            log::Error("flush error", {{"error", piece.error}});
            result = Error::WrapPrefix("flush error: ", piece.error);
            break;
        }
        if (piece.count == 0) break;
    }
    IgnoreError(driver->SetReadTimeout(kReadTimeout), "a driver with a wait of its own keeps it");
    return result;
}

Error Adapter::abortError(const util::Bytes& answer) const {
    if (static_cast<int64_t>(answer.size()) < DataLength) return driver::Errors().InvalidDataLength;
    char text[16];
    // The abort code fills the four data bytes, low byte first: 00 00 02 06 becomes "0x06020000".
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(util::LittleEndian32(answer, static_cast<size_t>(KeyframeIndex.SubIndex + 1))));
    return Error::New(text);
}

Error Adapter::nodeError(const util::Bytes& request, const util::Bytes& answer) const {
    if (GetRule().WithNO && answer.at(0) != request.at(0)) return driver::Errors().InvalidId;
    return {};
}

Error Adapter::addressError(const util::Bytes& request, const util::Bytes& answer) const {
    const auto& k = KeyframeIndex;
    if (Error err = nodeError(request, answer)) return err;
    for (int64_t i = k.MainIndex; i < k.SubIndex; ++i) {
        if (answer.at(static_cast<size_t>(i)) != request.at(static_cast<size_t>(i)))
            return driver::Errors().InvalidAddress;
    }
    if (answer.at(static_cast<size_t>(k.SubIndex)) != request.at(static_cast<size_t>(k.SubIndex))) {
        return driver::Errors().InvalidSubIndex;
    }
    return {};
}

Error Adapter::isOK(const util::Bytes& request, const util::Bytes& answer) const {
    if (Error err = addressError(request, answer)) return err;
    const uint8_t f = answer.at(static_cast<size_t>(KeyframeIndex.FnIndex));
    if (f == 0x60) return {};
    if (f != 0x80) return driver::Errors().InvalidStatus;
    return abortError(answer);
}

namespace {

// An answer that fails one of these checks may be the late answer to an
// earlier request, noise, or one of several answers: what follows it on the
// link belongs to no request either. (An abort is a proper answer and leaves
// the link in step.)
bool IsOutOfStep(const Error& err) {
    const driver::SharedErrors& e = driver::Errors();
    for (const Error* out_of_step : {&e.InvalidId, &e.InvalidAddress, &e.InvalidSubIndex, &e.InvalidFunctionCode,
                                     &e.InvalidStatus, &e.InvalidChecksum, &e.InvalidDataLength}) {
        // Is rather than a plain comparison, because some checks join a detail to the shared
        // error, as RBTxt does with InvalidFunctionCode.
        if (Is(err, *out_of_step)) return true;
    }
    return false;
}

}  // namespace

Exchange Adapter::wBytesAndCheck(int64_t no, const util::Bytes& request, const AnswerCheck& check,
                                 const util::Deadline& ctx) {
    const auto sent = std::chrono::steady_clock::now();
    Exchange out = wBytes(no, request, ctx);
    const auto received = std::chrono::steady_clock::now();
    auto judge = [&] {
        if (out.error) return;
        if (static_cast<int64_t>(out.answer.size()) != DataLength) {
            IgnoreError(flush(no, driver::Errors().InvalidDataLength, out.collect_until),
                        "the exchange fails with the length; flush logs its own");
            log::Error("wBytesAndCheck", {{"ack", util::ToHex(out.answer)}, {"dataLength", DataLength}});
            out.error = driver::Errors().InvalidDataLength;
            return;
        }
        if (GetRule().WithCHK) {
            const uint8_t want = getCHK(std::span(out.answer).first(static_cast<size_t>(DataLength - 1)));
            const uint8_t got = out.answer.back();
            if (want != got) {
                out.error = Error::Join(driver::Errors().InvalidChecksum, Error::New(util::UpperHex(got)));
                IgnoreError(flush(no, out.error, out.collect_until),
                            "the exchange fails with the checksum; flush logs its own");
                return;
            }
        }
        out.error = check ? check(out.answer) : isOK(request, out.answer);
        if (IsOutOfStep(out.error))
            IgnoreError(flush(no, out.error, out.collect_until),
                        "the exchange fails with its check; flush logs its own");
    };
    judge();
    // Every exchange, whatever its outcome, to the exchange trace when one is installed.
    if (util::ExchangeTraceInstalled()) util::TraceExchange({no, out.Send(), out.Recv(), sent, received, out.error});
    return out;
}

}  // namespace tarvel::link::handler
