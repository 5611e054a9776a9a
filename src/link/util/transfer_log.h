// The transfer log: an optional pair of loggers, separate from the process
// logger, to which the object transfers report each finished transfer with
// the records of its exchanges. Nothing in the library installs them.
#pragma once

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

}  // namespace tarvel::link::util
