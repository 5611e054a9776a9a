// Integer objects: one SDO expedited upload or download each.
#include <thread>

#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "link/util/index.h"
#include "log/logger.h"

namespace tarvel::link::handler {

namespace {

CMD CommandFor(int64_t no, uint8_t fn, int64_t od, util::Bytes data) {
    const util::SplitAddress a = util::SplitIndex(od);
    return NewCMD(static_cast<uint8_t>(no), fn, a.index_bytes, a.sub_index, std::move(data));
}

bool IsEightBit(const types::DataType& type) {
    return type.String() == types::DataType::kInteger8 || type.String() == types::DataType::kUnsigned8;
}

constexpr int64_t kRestartObject = 0x2FFF00;
constexpr int64_t kRestartValue = 0xAA55;

}  // namespace

bool Adapter::IsReadAnswerCode(uint8_t fn) {
    // 0x43/0x4B/0x4F: expedited, size indicated (4, 2, 1 bytes); 0x42:
    // expedited, size not indicated, the value in the data bytes. Anything
    // else (a write acknowledgement 0x60, an upload that would go segmented
    // 0x41, ...) carries no value of this object.
    return fn == 0x43 || fn == 0x4B || fn == 0x4F || fn == 0x42;
}

Error Adapter::readAnswerError(const util::Bytes& request, const util::Bytes& answer) const {
    Error err = isOK(request, answer);
    // A read answer carries a read code, which the default check reports as an
    // invalid status; a write acceptance passes it but carries no value.
    if (err && err != driver::Errors().InvalidStatus) return err;
    if (!IsReadAnswerCode(answer[static_cast<size_t>(KeyframeIndex.FnIndex)])) return driver::Errors().InvalidFunctionCode;
    return {};
}

Result<int64_t> Adapter::readValue(const types::DataType& type, const util::Bytes& answer) const {
    const auto& k = KeyframeIndex;
    const uint8_t fn = answer[static_cast<size_t>(k.FnIndex)];
    const auto d = std::span(answer).subspan(static_cast<size_t>(k.DataIndex), 4);
    // The data bytes that hold the value; a 0x42 answer does not say, so the type does.
    size_t n = fn == 0x43 ? 4 : fn == 0x4B ? 2 : 1;
    if (fn == 0x42) n = type.Size() == 4 ? 4 : IsEightBit(type) ? 1 : 2;
    const uint8_t padded[2] = {d[0], 0x00};
    return n == 1 ? type.ToInt(padded) : type.ToInt(d.first(n));
}

util::Bytes Adapter::readRequest(int64_t no, int64_t od) const {
    return CommandFor(no, 0x40, od, {}).GetBytes(GetRule());
}

Result<int64_t> Adapter::RInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od) {
    if (ctx.Done()) return driver::Errors().CtxDone;
    if (type.String().empty()) return driver::Errors().InvalidDataType;
    DeadlineLock::Guard transfer(transferMu, ctx);
    // Another caller's transfer held the link until our time was up.
    if (!transfer) return driver::Errors().CtxDone;
    return rInt(ctx, no, type, od);
}

Result<int64_t> Adapter::rInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od) {
    const util::Bytes request = readRequest(no, od);
    Exchange ex = wBytesAndCheck(
        no, request, [&](const util::Bytes& answer) { return readAnswerError(request, answer); }, ctx);

    Error err = ex.error;
    int64_t value = 0;
    if (!err) {
        Result<int64_t> decoded = readValue(type, ex.answer);
        if (decoded.ok()) {
            value = *decoded;
        } else {
            err = decoded.error();
        }
    }
    util::LogNgWith("R int ", err, [&] {
        return log::Attrs{{"no", no},
                          {"od", util::UpperHex(static_cast<uint64_t>(od))},
                          {"type", type.String()},
                          {"packets", util::FormatPacket(ex.Packet())}};
    });
    if (err) return err;
    return value;
}

Result<int64_t> Adapter::WInt(const util::Deadline& ctx, int64_t no, int64_t od, int64_t value,
                              const types::DataType& type) {
    return wInt(ctx, no, type, od, value);
}

Result<int64_t> Adapter::wInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od,
                              int64_t value) {
    if (ctx.Done()) return driver::Errors().CtxDone;
    Exchange ex;
    {
        DeadlineLock::Guard transfer(transferMu, ctx);
        // Another caller's transfer held the link until our time was up.
        if (!transfer) return driver::Errors().CtxDone;
        const util::Bytes data = util::Uint32BigEndian(static_cast<uint32_t>(static_cast<uint64_t>(value)));
        const util::Bytes request = CommandFor(no, type.GetFn(), od, data).GetBytes(GetRule());
        ex = wBytesAndCheck(no, request, {}, ctx);
    }
    if (!ex.error && od == kRestartObject && value == kRestartValue) {
        // The drive restarts; it is not answering for a while. No lock is held meanwhile.
        log::Info("Reboot the MC, wait for 2 seconds, and then get the device number.", {{"err", ""}});
        std::this_thread::sleep_for(kRestartWait);
    }
    util::LogPackWith("W int ", ex.error, [&] {
        return log::Attrs{{"no", no},
                          {"od", util::UpperHex(static_cast<uint64_t>(od))},
                          {"fn", static_cast<int>(type.GetFn())},
                          {"data", value},
                          {"packets", util::FormatPacket(ex.Packet())}};
    });
    if (ex.error) return ex.error;
    return value;
}

}  // namespace tarvel::link::handler
