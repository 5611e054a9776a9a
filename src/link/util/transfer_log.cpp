#include "link/util/transfer_log.h"

#include <atomic>
#include <mutex>

namespace tarvel::link::util {

namespace {

struct Loggers {
    std::mutex mu;
    log::Sink pack;
    log::Sink ng;
    // Whether each is set, readable without the lock.
    std::atomic<bool> has_pack{false};
    std::atomic<bool> has_ng{false};
};

Loggers& loggers() {
    static Loggers l;
    return l;
}

struct Tracer {
    std::mutex mu;
    ExchangeTracer tracer;
    std::atomic<bool> installed{false};  // spares every exchange the lock while none is installed
};

Tracer& tracer() {
    static Tracer t;
    return t;
}

// Puts the outcome first, under "err", ahead of the caller's pairs; an unset error is logged as
// "null".
log::Attrs WithErr(const Error& err, log::Attrs pairs) {
    log::Attrs attrs;
    attrs.reserve(pairs.size() + 1);
    attrs.emplace_back("err", err);
    for (auto& p : pairs) attrs.push_back(std::move(p));
    return attrs;
}

}  // namespace

std::string FormatPacket(const SerialPacket& packet) { return "{Send:" + packet.Send + " Recv:" + packet.Recv + "}"; }

std::string FormatPackets(const std::vector<SerialPacket>& packets) {
    std::string out = "[";
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i) out += ' ';
        out += FormatPacket(packets[i]);
    }
    return out + "]";
}

void SetTransferLoggers(log::Sink packLogger, log::Sink ngLogger) {
    std::lock_guard lock(loggers().mu);
    loggers().pack = std::move(packLogger);
    loggers().ng = std::move(ngLogger);
    loggers().has_pack.store(static_cast<bool>(loggers().pack), std::memory_order_release);
    loggers().has_ng.store(static_cast<bool>(loggers().ng), std::memory_order_release);
}

bool PackLoggerInstalled() { return loggers().has_pack.load(std::memory_order_acquire); }

bool NgLoggerInstalled() { return loggers().has_ng.load(std::memory_order_acquire); }

void LogNg(const std::string& message, const Error& err, log::Attrs pairs) {
    if (!err || !NgLoggerInstalled()) return;
    log::Sink ng;
    {
        std::lock_guard lock(loggers().mu);
        ng = loggers().ng;
    }
    if (!ng || !err) return;
    ng(log::Record{log::Level::Error, message, WithErr(err, std::move(pairs))});
}

void LogPack(const std::string& message, const Error& err, log::Attrs pairs) {
    if (!PackLoggerInstalled()) return;
    log::Sink pack;
    {
        std::lock_guard lock(loggers().mu);
        pack = loggers().pack;
    }
    if (!pack) return;
    pack(log::Record{log::Level::Info, message, WithErr(err, pairs)});
    LogNg(message, err, std::move(pairs));
}

void SetExchangeTracer(ExchangeTracer t) {
    std::lock_guard lock(tracer().mu);
    // The flag is set before the move, which would leave t unspecified.
    tracer().installed = static_cast<bool>(t);
    tracer().tracer = std::move(t);
}

// Relaxed order is enough, because the flag is only a hint: TraceExchange reads the tracer itself
// under the mutex and tests it again.
bool ExchangeTraceInstalled() { return tracer().installed.load(std::memory_order_relaxed); }

void TraceExchange(const ExchangeTrace& exchange) {
    if (!ExchangeTraceInstalled()) return;
    ExchangeTracer t;
    {
        std::lock_guard lock(tracer().mu);
        t = tracer().tracer;
    }
    if (t) t(exchange);
}

}  // namespace tarvel::link::util
