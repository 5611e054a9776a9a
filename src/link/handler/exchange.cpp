// The exchange engine: one request, one answer of DataLength bytes, judged.
#include <cstdio>

#include "link/errors.h"
#include "link/handler/adapter.h"
#include "link/handler/chk.h"
#include "log/logger.h"

namespace tarvel::link::handler {

Adapter::Adapter(std::unique_ptr<driver::DriverProto> d)
    : DataLength(handler::DataLength(d->GetRule())),
      KeyframeIndex(KeyframeIndexFor(d->GetRule())),
      driver(std::move(d)),
      writer(driver) {}

Adapter::~Adapter() { writer.Stop(std::chrono::seconds(3)); }

std::unique_ptr<Adapter> NewAdapter(std::unique_ptr<driver::DriverProto> driver) {
    return std::make_unique<Adapter>(std::move(driver));
}

Error Adapter::Close() {
    Error err = driver->Close();
    // Closing the port unblocks a write stuck inside the driver.
    writer.Stop(kWriteLimit);
    return err;
}

Exchange Adapter::wBytes(int64_t no, const util::Bytes& request) {
    std::lock_guard lock(Mutex);
    Exchange out;
    out.Send = util::ToHex(request);
    std::optional<Error> written = writer.Write(no, request, kWriteLimit);
    if (!written) {
        out.error = Errors().OperationTimeout;
        return out;
    }
    if (*written) {
        out.error = *written;
        return out;
    }
    if (Error err = driver->Drain()) {
        out.error = err;
        return out;
    }
    Result<util::Bytes> collected = ack(no);
    if (collected.ok()) out.answer = std::move(collected.value());
    out.Recv = util::ToHex(out.answer);
    if (!collected.ok()) {
        out.error = collected.error();
    } else if (out.answer.empty()) {
        out.error = Errors().NoAcknowledge;
    }
    return out;
}

Result<util::Bytes> Adapter::ack(int64_t no) {
    util::Bytes collected;
    for (int reads = 0; reads < kMaxReadsPerCollection; ++reads) {
        driver::ReceiveResult piece = driver->Receive(no);
        if (piece.error) return piece.error;
        if (piece.count <= 0) return collected;
        const size_t n = std::min(static_cast<size_t>(piece.count), piece.buffer.size());
        collected.insert(collected.end(), piece.buffer.begin(), piece.buffer.begin() + static_cast<ptrdiff_t>(n));
        if (static_cast<int64_t>(collected.size()) == DataLength) return collected;
    }
    // The link never fell silent: what was collected is judged as it is.
    return collected;
}

Error Adapter::flush(int64_t no, const Error& cause) {
    log::Info("flush buffer....", {{"by", cause}});
    (void)driver->SetReadTimeout(kFlushReadTimeout);
    Error result;
    for (int reads = 0;; ++reads) {
        if (reads == kMaxReadsPerCollection) {
            result = Error::New("link did not fall silent after " + std::to_string(kMaxReadsPerCollection) + " reads");
            log::Error("flush error", {{"error", result}});
            result = Error::WrapPrefix("flush error: ", result);
            break;
        }
        driver::ReceiveResult piece = driver->Receive(no);
        if (Is(piece.error, driver::EndOfStream())) break;
        if (piece.error) {
            log::Error("flush error", {{"error", piece.error}});
            result = Error::WrapPrefix("flush error: ", piece.error);
            break;
        }
        if (piece.count == 0) break;
    }
    (void)driver->SetReadTimeout(kReadTimeout);
    return result;
}

Error Adapter::abortError(const util::Bytes& answer) const {
    if (static_cast<int64_t>(answer.size()) < DataLength) return Errors().InvalidDataLength;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(util::LittleEndian32(answer, static_cast<size_t>(KeyframeIndex.SubIndex + 1))));
    return Error::New(text);
}

Error Adapter::isOK(const util::Bytes& request, const util::Bytes& answer) const {
    const auto& k = KeyframeIndex;
    if (GetRule().WithNO && answer.at(0) != request.at(0)) return Errors().InvalidId;
    for (int64_t i = k.MainIndex; i < k.SubIndex; ++i) {
        if (answer.at(static_cast<size_t>(i)) != request.at(static_cast<size_t>(i))) return Errors().InvalidAddress;
    }
    if (answer.at(static_cast<size_t>(k.SubIndex)) != request.at(static_cast<size_t>(k.SubIndex))) {
        return Errors().InvalidSubIndex;
    }
    const uint8_t f = answer.at(static_cast<size_t>(k.FnIndex));
    if (f == 0x60) return {};
    if (f != 0x80) return Errors().InvalidStatus;
    return abortError(answer);
}

Exchange Adapter::wBytesAndCheck(int64_t no, const util::Bytes& request, const AnswerCheck& check) {
    const auto sent = std::chrono::steady_clock::now();
    Exchange out = wBytes(no, request);
    const auto received = std::chrono::steady_clock::now();
    auto judge = [&] {
        if (out.error) return;
        if (static_cast<int64_t>(out.answer.size()) != DataLength) {
            (void)flush(no, Errors().InvalidDataLength);
            log::Error("wBytesAndCheck", {{"ack", util::ToHex(out.answer)}, {"dataLength", DataLength}});
            out.error = Errors().InvalidDataLength;
            return;
        }
        if (GetRule().WithCHK) {
            const uint8_t want = getCHK(std::span(out.answer).first(static_cast<size_t>(DataLength - 1)));
            const uint8_t got = out.answer.back();
            if (want != got) {
                out.error = Error::Join(Errors().InvalidChecksum, Error::New(util::UpperHex(got)));
                return;
            }
        }
        out.error = check ? check(out.answer) : isOK(request, out.answer);
        if (Is(out.error, Errors().InvalidId)) (void)flush(no, out.error);
    };
    judge();
    if (util::ExchangeTraceInstalled()) util::TraceExchange({no, out.Send, out.Recv, sent, received, out.error});
    return out;
}

}  // namespace tarvel::link::handler
