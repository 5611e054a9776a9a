// The transfer log: an optional pair of loggers, separate from the process
// logger, to which the object transfers report each finished transfer with
// the records of its exchanges. Nothing in the library installs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "log/logger.h"

namespace tarvel::link::util {

// The record of one exchange: request and answer as lower-case hexadecimal.
struct SerialPacket {
    std::string Send;
    std::string Recv;
};

// "{Send:01400810... Recv:0141...}" and "[{...} {...}]" as attribute values.
std::string FormatPacket(const SerialPacket& packet);
std::string FormatPackets(const std::vector<SerialPacket>& packets);

// Installs (or, with empty sinks, removes) the packet and failure loggers.
void SetTransferLoggers(log::Sink packLogger, log::Sink ngLogger);

// Packet record (Info) then LogNg; nothing at all without a packet logger.
void LogPack(const std::string& message, const Error& err, log::Attrs pairs);
// Failure record (Error) when a failure logger is installed and err is set.
void LogNg(const std::string& message, const Error& err, log::Attrs pairs);

// Whether the packet or the failure logger is installed: one atomic load and
// no lock, so that a transfer makes the records' attributes (the exchanges'
// hexadecimal texts among them) only for a logger that takes them.
// LogPackWith and LogNgWith call `pairs` (returning log::Attrs) only when
// LogPack or LogNg would write.
bool PackLoggerInstalled();
bool NgLoggerInstalled();
template <typename Pairs>
void LogPackWith(const std::string& message, const Error& err, Pairs&& pairs) {
    if (PackLoggerInstalled()) LogPack(message, err, pairs());
}
template <typename Pairs>
void LogNgWith(const std::string& message, const Error& err, Pairs&& pairs) {
    if (err && NgLoggerInstalled()) LogNg(message, err, pairs());
}

// The exchange trace: every exchange of every link as it happens, beside the
// records of whole transfers above, for our own tools that show the traffic
// or the progress of a long transfer (tarvel --trace). Absent unless
// installed; nothing in the library installs it.
struct ExchangeTrace {
    int64_t no = 0;                                  // the node number the exchange was made for
    std::string Send;                                // the request, as in SerialPacket
    std::string Recv;                                // the answer as collected; empty when none came
    std::chrono::steady_clock::time_point sent;      // just before the request was handed to the link
    std::chrono::steady_clock::time_point received;  // when the answer was in, or the exchange gave up
    Error err;                                       // the exchange's outcome, after the answer check
};
using ExchangeTracer = std::function<void(const ExchangeTrace&)>;

// Installs (or, with an empty tracer, removes) the exchange trace. The
// tracer is called on the thread that made the exchange, under no lock of
// the link; it must not make transfers itself.
void SetExchangeTracer(ExchangeTracer tracer);
bool ExchangeTraceInstalled();
void TraceExchange(const ExchangeTrace& exchange);

}  // namespace tarvel::link::util
