// Integer objects: one SDO expedited upload or download each.
#include <thread>

#include "link/errors.h"
#include "link/handler/adapter.h"
#include "link/util/index.h"
#include "log/logger.h"

namespace tarvel::link::handler {

namespace {

CMD CommandFor(int64_t no, uint8_t fn, int64_t od, util::Bytes data) {
    const util::SplitAddress a = util::SplitIndex(od);
    return NewCMD(static_cast<uint8_t>(no), fn, a.index_bytes, a.sub_index, std::move(data));
}

constexpr int64_t kRestartObject = 0x2FFF00;
constexpr int64_t kRestartValue = 0xAA55;

}  // namespace

Result<int64_t> Adapter::RInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od) {
    if (ctx.Done()) return Errors().CtxDone;
    if (type.String().empty()) return Errors().InvalidDataType;
    std::lock_guard transfer(transferMu);
    // Waiting for another caller's transfer may have used the time up.
    if (ctx.Done()) return Errors().CtxDone;

    const util::Bytes request = CommandFor(no, 0x40, od, {}).GetBytes(GetRule());
    Exchange ex = wBytesAndCheck(no, request);

    Error err = ex.error;
    int64_t value = 0;
    // A read answer carries a read code, which the default check reports as an invalid status.
    if (err == Errors().InvalidStatus) err = {};
    if (!err) {
        const auto& k = KeyframeIndex;
        const uint8_t fn = ex.answer[static_cast<size_t>(k.FnIndex)];
        const auto d = std::span(ex.answer).subspan(static_cast<size_t>(k.DataIndex), 4);
        Result<int64_t> decoded = int64_t{0};
        if (fn == 0x43) {
            decoded = type.ToInt(d);
        } else if (fn == 0x4B) {
            decoded = type.ToInt(d.first(2));
        } else if (fn == 0x4F) {
            const uint8_t padded[2] = {d[0], 0x00};
            decoded = type.ToInt(padded);
        }
        if (decoded.ok()) {
            value = *decoded;
        } else {
            err = decoded.error();
        }
    }
    util::LogNg("R int ", err,
                {{"no", no}, {"od", util::UpperHex(static_cast<uint64_t>(od))}, {"type", type.String()},
                 {"packets", util::FormatPacket(ex.Packet())}});
    if (err) return err;
    return value;
}

Result<int64_t> Adapter::WInt(const util::Deadline& ctx, int64_t no, int64_t od, int64_t value,
                              const types::DataType& type) {
    return wInt(ctx, no, type, od, value);
}

Result<int64_t> Adapter::wInt(const util::Deadline& ctx, int64_t no, const types::DataType& type, int64_t od,
                              int64_t value) {
    if (ctx.Done()) return Errors().CtxDone;
    Exchange ex;
    {
        std::lock_guard transfer(transferMu);
        if (ctx.Done()) return Errors().CtxDone;
        const util::Bytes data = util::Uint32BigEndian(static_cast<uint32_t>(static_cast<uint64_t>(value)));
        const util::Bytes request = CommandFor(no, type.GetFn(), od, data).GetBytes(GetRule());
        ex = wBytesAndCheck(no, request);
    }
    if (!ex.error && od == kRestartObject && value == kRestartValue) {
        // The drive restarts; it is not answering for a while. No lock is held meanwhile.
        log::Info("Reboot the MC, wait for 2 seconds, and then get the device number.", {{"err", ""}});
        std::this_thread::sleep_for(kRestartWait);
    }
    util::LogPack("W int ", ex.error,
                  {{"no", no}, {"od", util::UpperHex(static_cast<uint64_t>(od))}, {"fn", static_cast<int>(type.GetFn())},
                   {"data", value}, {"packets", util::FormatPacket(ex.Packet())}});
    if (ex.error) return ex.error;
    return value;
}

}  // namespace tarvel::link::handler
