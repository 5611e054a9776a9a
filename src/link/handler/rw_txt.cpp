// Text objects: CiA 301 segmented download (write) and upload (read),
// seven bytes per segment.
#include <algorithm>
#include <cstdio>

#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "link/util/index.h"

namespace tarvel::link::handler {

namespace {

CMD OpeningFor(int64_t no, uint8_t fn, int64_t od, util::Bytes data) {
    const util::SplitAddress a = util::SplitIndex(od);
    return NewCMD(static_cast<uint8_t>(no), fn, a.index_bytes, a.sub_index, std::move(data));
}

// Toggle bit, and for the last segment the free-byte count and the last flag.
uint8_t HexTxtCMD(size_t segment, size_t bytes_in_segment, bool last) {
    uint8_t cmd = static_cast<uint8_t>((segment % 2) * 16);
    if (last) cmd = static_cast<uint8_t>(cmd + (7 - bytes_in_segment) * 2 + 1);
    return cmd;
}

// A segment answered with another code than the one expected: the request's
// command byte and the answer's high four bits (toggle and command).
Error FunctionCodeError(uint8_t request_fn, uint8_t answer_fn) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "fn %X h-fn: %X", request_fn, answer_fn >> 4);
    return Error::Join(driver::Errors().InvalidFunctionCode, Error::New(detail));
}

}  // namespace

std::vector<std::array<uint8_t, 8>> Adapter::sliceWDATA(const std::string& text) {
    // A segmented download ends with the segment that sets the last flag,
    // and a drive stores the text when that comes: so the empty text, too,
    // has one segment, the closing one without data.
    const size_t k = std::max<size_t>(1, (text.size() + 6) / 7);
    std::vector<std::array<uint8_t, 8>> segments(k);
    for (size_t j = 0; j < k; ++j) {
        const size_t begin = 7 * j;
        const size_t m = std::min<size_t>(7, text.size() - begin);
        auto& seg = segments[j];
        seg.fill(0);
        seg[0] = HexTxtCMD(j, m, j + 1 == k);
        for (size_t i = 0; i < m; ++i) seg[1 + i] = static_cast<uint8_t>(text[begin + i]);
    }
    return segments;
}

Error Adapter::isWTxTOk(const util::Bytes& request, const util::Bytes& answer) const {
    if (Error err = nodeError(request, answer)) return err;
    const auto fn_at = static_cast<size_t>(KeyframeIndex.FnIndex);
    const uint8_t expected = static_cast<uint8_t>((request.at(fn_at) + 0x20) & 0xF0);
    const uint8_t fn = answer.at(fn_at);
    if (fn == expected) return {};
    // The drive gave up the download: what it holds is not the text.
    if (fn == 0x80) return abortError(answer);
    return FunctionCodeError(request.at(fn_at), fn);
}

Error Adapter::WTxt(const util::Deadline& ctx, int64_t no, int64_t od, const std::string& text) {
    if (ctx.Done()) return driver::Errors().CtxDone;
    DeadlineLock::Guard transfer(transferMu, ctx);
    // Another caller's transfer held the link until our time was up.
    if (!transfer) return driver::Errors().CtxDone;

    // The deadline is tested on entry only: once begun, a text write runs to
    // its end (a write cut off after some segments would leave the drive
    // with a partial text).
    const CMD opening = OpeningFor(no, 0x21, od, util::Uint32BigEndian(static_cast<uint32_t>(text.size())));
    Exchange ex = wBytesAndCheck(no, opening.GetBytes(GetRule()));
    // The transfer log, kept only for a packet logger installed when the transfer began.
    const bool logged = util::PackLoggerInstalled();
    std::vector<util::SerialPacket> packets;
    if (logged) packets.push_back(ex.Packet());
    auto finish = [&](const Error& err) {
        if (logged) {
            util::LogPack("W Txt ", err,
                          {{"no", no}, {"od", od}, {"data", text}, {"packets", util::FormatPackets(packets)}});
        }
        return err;
    };
    if (ex.error) return finish(ex.error);

    for (const auto& segment : sliceWDATA(text)) {
        const util::Bytes request = NewWTxtCMD(opening.NO, segment).GetBytes(GetRule());
        Exchange seg =
            wBytesAndCheck(no, request, [&](const util::Bytes& answer) { return isWTxTOk(request, answer); });
        if (seg.error) return finish(seg.error);
        if (logged) packets.push_back(seg.Packet());
    }
    return finish({});
}

Result<std::string> Adapter::RTxt(const util::Deadline& ctx, int64_t no, int64_t od) {
    if (ctx.Done()) return driver::Errors().CtxDone;
    Result<util::Bytes> bytes = RBTxt(ctx, no, od);
    if (!bytes.ok()) return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

Result<uint32_t> Adapter::getRTxtSize(int64_t no, const util::Bytes& request, const util::Deadline& ctx) {
    const auto fn_at = static_cast<size_t>(KeyframeIndex.FnIndex);
    Exchange ex = wBytesAndCheck(
        no, request,
        [&](const util::Bytes& answer) -> Error {
            // The opening of another node's or another object's upload (a
            // late answer to an earlier read) announces another text.
            if (Error err = addressError(request, answer)) return err;
            const uint8_t fn = answer.at(fn_at);
            if (fn == 0x41) return {};
            if (fn == 0x80) return abortError(answer);
            return driver::Errors().InvalidFunctionCode;
        },
        ctx);
    if (ex.error) return ex.error;
    return util::LittleEndian32(ex.answer, static_cast<size_t>(KeyframeIndex.DataIndex));
}

Result<util::Bytes> Adapter::RBTxt(const util::Deadline& ctx, int64_t no, int64_t od) {
    DeadlineLock::Guard transfer(transferMu, ctx);
    // Another caller's transfer held the link until our time was up.
    if (!transfer) return driver::Errors().CtxDone;
    const util::SplitAddress a = util::SplitIndex(od);
    Result<uint32_t> length = getRTxtSize(no, OpeningFor(no, 0x40, od, {}).GetBytes(GetRule()), ctx);
    if (!length.ok()) return length.error();

    // The transfer log, kept only for a failure logger installed when the segments began.
    const bool logged = util::NgLoggerInstalled();
    std::vector<util::SerialPacket> packets;
    auto finish = [&](const Error& err) {
        if (logged) util::LogNg("R Txt ", err, {{"no", no}, {"od", od}, {"packets", util::FormatPackets(packets)}});
    };
    const auto fn_at = static_cast<size_t>(KeyframeIndex.FnIndex);
    const uint64_t announced = *length;
    const uint64_t segments = (announced + 6) / 7;
    util::Bytes result;
    for (uint64_t i = 0; i < segments; ++i) {
        // The drive announces the length and decides when the text ends: a
        // drive that announces gigabytes and never sets the last flag would
        // hold this thread, and every other caller of the link, for days.
        if (ctx.Done()) {
            finish(driver::Errors().CtxDone);
            return driver::Errors().CtxDone;
        }
        const uint8_t fn = (i % 2 == 0) ? 0x60 : 0x70;
        const util::Bytes request =
            NewCMD(static_cast<uint8_t>(no), fn, a.index_bytes, a.sub_index, {}).GetBytes(GetRule());
        const uint8_t toggle = static_cast<uint8_t>((fn - 0x60) / 16);
        Exchange seg = wBytesAndCheck(
            no, request,
            [&](const util::Bytes& answer) -> Error {
                // Segment answers carry no index: the node byte is all that
                // tells another drive's answer on the line from this one's.
                if (Error err = nodeError(request, answer)) return err;
                if ((answer.at(fn_at) >> 4) == toggle) return {};
                return FunctionCodeError(fn, answer.at(fn_at));
            },
            ctx);
        if (logged) packets.push_back(seg.Packet());
        if (seg.error) {
            finish(seg.error);
            return seg.error;
        }
        const uint8_t c = seg.answer[fn_at] & 0x0F;
        const size_t n = c / 2;
        const auto first = seg.answer.begin() + static_cast<ptrdiff_t>(fn_at + 1);
        result.insert(result.end(), first, first + static_cast<ptrdiff_t>(7 - n));
        if (result.size() > announced) break;
        if (c != 0) break;
    }
    // The drive announced the length: more bytes, or fewer before the last
    // segment, are not the text it holds.
    if (result.size() != announced) {
        finish(driver::Errors().InvalidTextLength);
        return driver::Errors().InvalidTextLength;
    }
    finish({});
    return result;
}

}  // namespace tarvel::link::handler
