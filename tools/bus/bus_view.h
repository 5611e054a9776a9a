// The tool's view of a CAN bus: every frame the link's driver meets, which
// it shows the tool through the bus tap inside the library
// (driver/can/bus_tap.h; no export offers the frames). The frames go into
// the bus log (--bus-log FILE, candump's -L format) as they come, wait for
// the trace to put them among the exchanges' lines, and go to the monitor
// while one runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bus/frame_words.h"

namespace tarvel::tool {

// A frame as the view met it.
struct MetFrame {
    enum class Source { Request, Answer, Sent, Other };  // Sent: the tool's own (nmt)
    Source source = Source::Other;
    std::chrono::steady_clock::time_point at{};
    CanFrame frame;

    bool Tools() const { return source != Source::Other; }
};

struct BusViewOptions {
    bool keep_for_trace = false;  // hold the frames until the trace takes them
    std::string log;              // the bus log file; empty: none
    std::string channel;          // the CAN channel the log names ("USB0")
};

// Installs the view before the link opens (its driver is tapped only then);
// false with `error` when the log cannot be written.
bool StartBusView(const BusViewOptions& options, std::string& error);
// Removes it; false when the log lost frames (said when it happened).
bool StopBusView();

// The frames met up to `until` that the trace has not taken, in order.
std::vector<MetFrame> TakeMetFrames(std::chrono::steady_clock::time_point until);

// While set, every frame goes to `live` as soon as it is met (the monitor).
void SetLiveView(std::function<void(const MetFrame&)> live);

// candump -L: "(1700000000.123456) USB0 701#05".
std::string CandumpLine(std::chrono::system_clock::time_point at, const std::string& channel, const CanFrame& frame);

}  // namespace tarvel::tool
