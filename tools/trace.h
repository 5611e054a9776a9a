// The traffic of the link frame by frame (--trace), and the progress of long
// text transfers. Both read the exchange trace of the link library
// (link/util/transfer_log.h), an interface inside the library: it is the
// reason the tool links the library's code instead of its shared library.
//
// One line per frame, in the manner of candump: time since the tool started
// (monotonic), direction, CAN identifier or node, length, the bytes, and what
// the frame is within its transfer:
//
//   (0.004213) TX 601    [8]  40 08 10 00 00 00 00 00  read 0x1008:00
//   (0.004688) RX 581    [8]  41 08 10 00 1C 00 00 00  read 0x1008:00: text of 28 bytes in 4 segments
//   (0.010321) TX node 1 [10] 01 40 41 60 00 00 00 00 00 1E  read 0x6041:00
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_view.h"

namespace tarvel::tool {

// The tool's clock: seconds since its start.
double SecondsSinceStart(std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now());

// One exchange as the library reports it.
struct TracedExchange {
    int64_t no = 0;
    std::vector<uint8_t> request;  // the frame as sent: 10 bytes with node and checksum, 8 on CAN
    std::vector<uint8_t> answer;   // as collected; empty when none came
    double sent_s = 0;
    double received_s = 0;
    std::string error;  // the exchange's failure in words; empty when it went through
};

// The SDO message inside a frame: all 8 bytes on CAN, bytes 1..8 between node
// byte and checksum on the 10-byte links.
std::vector<uint8_t> SdoOf(const std::vector<uint8_t>& frame);

// Where a text transfer stands after an exchange.
struct TextProgress {
    bool write = false;
    uint32_t od = 0;
    uint64_t bytes = 0;     // announced length
    uint64_t segments = 0;  // segments the length needs
    uint64_t done = 0;      // segments exchanged so far
    uint64_t received = 0;  // text bytes the segment answers of a read brought
    double started_s = 0;
    bool finished = false;  // the last segment went through, or the transfer ended
};

// Turns exchanges into trace lines, keeping track of the text transfer in
// progress on each node.
class FrameDecoder {
public:
    struct Lines {
        std::string tx;
        std::string rx;
    };
    Lines Decode(const TracedExchange& exchange);
    // The text transfer the last exchange belonged to, if any.
    const TextProgress* LastText() const { return last_text_; }

private:
    std::string RequestLabel(int64_t no, const std::vector<uint8_t>& sdo, double t);
    std::string AnswerLabel(int64_t no, const std::vector<uint8_t>& sdo, const std::vector<uint8_t>& answer,
                            const std::string& tx_label);

    std::map<int64_t, TextProgress> texts_;  // the open text transfer of each node
    TextProgress finished_;                  // the transfer that just ended, for LastText
    const TextProgress* last_text_ = nullptr;
};

struct TrafficOptions {
    bool trace = false;
    std::string file;  // empty: standard error
    bool text_progress = false;
    std::string bus_log;  // --bus-log FILE: the CAN bus in candump's -L format
    // On a CAN link ("USB0"; empty otherwise): the tool views the bus, for
    // the trace, the bus log and the commands that talk to the bus.
    std::string can_channel;
    bool view_bus = false;
};

// A frame of the bus view in the trace's form; `mark` after its words.
std::string BusLine(const MetFrame& met, const std::string& mark = "");
// The frames the bus view met and the trace has not shown yet, into the
// trace now (after a command that talks to the bus itself).
void TraceBusFrames();

// Installs the exchange trace for the rest of the run (also without --trace:
// the last exchange with each node explains a failed read). False with
// `error` when the trace file cannot be opened.
bool StartTrafficMonitor(const TrafficOptions& options, std::string& error);
// False when the trace file lost lines (said on standard error when it happened).
bool StopTrafficMonitor();

// The last exchange with `node` (its node number; on CAN the node of the
// identifiers), if one was made.
std::optional<TracedExchange> LastExchange(int64_t node);
// The last text transfer with `node`, as far as it went.
std::optional<TextProgress> LastTextTransfer(int64_t node);

}  // namespace tarvel::tool
