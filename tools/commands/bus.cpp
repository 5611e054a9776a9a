#include "commands/bus.h"

#include <iostream>
#include <memory>

#include "bus/bus_view.h"
#include "cli/args.h"
#include "commands/report.h"
#include "driver/can/bus_tap.h"
#include "interrupt.h"
#include "progress.h"
#include "trace.h"

namespace tarvel::tool {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);  // how soon a stop request is seen

struct NmtCommand {
    const char* word;
    uint8_t code;
    const char* done;  // what the tool says it did
};

constexpr NmtCommand kNmt[] = {
    {"start", 0x01, "start"},
    {"stop", 0x02, "stop"},
    {"pre-op", 0x80, "enter pre-operational:"},
    {"reset", 0x81, "reset"},
    {"reset-comm", 0x82, "reset communication of"},
};

const NmtCommand* FindNmt(const std::string& word) {
    for (const NmtCommand& c : kNmt)
        if (word == c.word) return &c;
    return nullptr;
}

std::shared_ptr<driver::can::BusPort> Bus(const Context& ctx, const char* command) {
    std::shared_ptr<driver::can::BusPort> bus = driver::can::OpenedBus();
    if (!bus) PrintError(ctx, std::string(command) + ": the link's CAN bus is not open");
    return bus;
}

}  // namespace

std::string CheckNmt(const std::vector<std::string>& args) {
    if (FindNmt(args[0])) return {};
    return "COMMAND must be start, stop, pre-op, reset or reset-comm: " + args[0];
}

bool RunNmt(Context& ctx, const std::vector<std::string>& args) {
    const NmtCommand& command = *FindNmt(args[0]);
    const uint8_t node = args[1] == "all" ? 0 : static_cast<uint8_t>(ParseInteger(args[1]));
    auto bus = Bus(ctx, "nmt");
    if (!bus) return false;
    const uint8_t frame[] = {command.code, node};
    const Error err = bus->Send(0x000, frame);
    TraceBusFrames();
    if (err) {
        PrintError(ctx, "nmt: " + CallErrorText(ctx, err.Message()));
        return false;
    }
    ClearProgress();
    std::cout << "nmt: " << command.done << " " << (node == 0 ? std::string("all nodes") : "node " + args[1]) << '\n';
    return true;
}

bool RunMonitor(Context& ctx, const std::vector<std::string>&) {
    auto bus = Bus(ctx, "monitor");
    if (!bus) return false;
    size_t frames = 0;
    SetLiveView([&frames](const MetFrame& met) {
        ++frames;
        ClearProgress();
        std::cout << BusLine(met, met.Tools() ? " (the tool's)" : "") << '\n';
    });
    const auto start = std::chrono::steady_clock::now();
    const auto end = ctx.seconds ? start + std::chrono::seconds(*ctx.seconds) : std::chrono::steady_clock::time_point::max();
    Error err;
    while (!Interrupted() && std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        err = bus->Listen(end - now < kSlice ? end : now + kSlice);
        TraceBusFrames();
        // A pipe whose reader went away ends the view as a stop request.
        if (!std::cout) RequestStop();
        if (err) break;
    }
    SetLiveView({});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    std::cout << "monitor: " << frames << (frames == 1 ? " frame" : " frames") << " in " << took << " s\n";
    if (err) {
        PrintError(ctx, "monitor: " + CallErrorText(ctx, err.Message()));
        return false;
    }
    return !Interrupted();
}

}  // namespace tarvel::tool
