#include "bus/bus_view.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "driver/can/bus_tap.h"
#include "output_file.h"
#include "progress.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

using driver::can::BusFrame;

class View {
public:
    explicit View(BusViewOptions options) : options_(std::move(options)) {}

    bool Open(std::string& error) {
        if (options_.log.empty() || log_.Open(options_.log)) return true;
        error = "cannot write the bus log: " + log_.Error();
        return false;
    }

    void OnFrame(const BusFrame& b) {
        MetFrame met;
        met.source = static_cast<MetFrame::Source>(b.source);
        met.at = b.at;
        met.frame = {b.id, b.extended, b.remote, b.status, b.length, b.data};
        std::function<void(const MetFrame&)> live;
        {
            std::lock_guard lock(mu_);
            // The adapter's status frames are no frames of the bus.
            if (log_.IsOpen() && !b.status) Log(met);
            if (options_.keep_for_trace) pending_.push_back(met);
            live = live_;
        }
        if (live) live(met);
    }

    std::vector<MetFrame> Take(std::chrono::steady_clock::time_point until) {
        std::lock_guard lock(mu_);
        size_t n = 0;
        while (n < pending_.size() && pending_[n].at <= until) ++n;
        std::vector<MetFrame> taken(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return taken;
    }

    void SetLive(std::function<void(const MetFrame&)> live) {
        std::lock_guard lock(mu_);
        live_ = std::move(live);
    }

    bool Close() {
        std::lock_guard lock(mu_);
        const bool failed_before = log_.Failed();
        if (!log_.Close() && !failed_before) Incomplete();
        return !log_.Failed();
    }

private:
    void Log(const MetFrame& met) {
        if (log_.Failed()) return;
        const auto at = wall0_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(met.at - steady0_);
        log_.Write(CandumpLine(at, options_.channel, met.frame) + "\n");
        if (log_.Failed()) Incomplete();
    }

    void Incomplete() { PrintLine(std::string(kToolName) + ": the bus log is incomplete: " + log_.Error()); }

    const BusViewOptions options_;
    // The log's wall-clock time stamps from the steady times the tap gives.
    const std::chrono::steady_clock::time_point steady0_ = std::chrono::steady_clock::now();
    const std::chrono::system_clock::time_point wall0_ = std::chrono::system_clock::now();
    std::mutex mu_;
    OutputFile log_;
    std::vector<MetFrame> pending_;
    std::function<void(const MetFrame&)> live_;
};

std::shared_ptr<View>& Installed() {
    static std::shared_ptr<View> view;
    return view;
}

}  // namespace

bool StartBusView(const BusViewOptions& options, std::string& error) {
    auto view = std::make_shared<View>(options);
    if (!view->Open(error)) return false;
    Installed() = view;
    driver::can::SetBusObserver([view](const BusFrame& frame) { view->OnFrame(frame); });
    return true;
}

bool StopBusView() {
    driver::can::SetBusObserver({});
    std::shared_ptr<View> view = std::move(Installed());
    return !view || view->Close();
}

std::vector<MetFrame> TakeMetFrames(std::chrono::steady_clock::time_point until) {
    const std::shared_ptr<View>& view = Installed();
    return view ? view->Take(until) : std::vector<MetFrame>{};
}

void SetLiveView(std::function<void(const MetFrame&)> live) {
    if (const std::shared_ptr<View>& view = Installed()) view->SetLive(std::move(live));
}

std::string CandumpLine(std::chrono::system_clock::time_point at, const std::string& channel, const CanFrame& f) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    char head[48];
    std::snprintf(head, sizeof head, "(%lld.%06lld) ", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    std::string line = head + channel + " " + FrameIdText(f) + "#";
    if (f.remote) {
        if (f.length > 0 && f.length <= 8) line += "R" + std::to_string(f.length);
        else line += "R";
        return line;
    }
    char b[4];
    for (uint8_t byte : f.Bytes()) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(byte));
        line += b;
    }
    return line;
}

}  // namespace tarvel::tool
