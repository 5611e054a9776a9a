#include "canbus/traffic.h"

#include <algorithm>
#include <vector>

namespace tarvel::sim::canbus {

std::unique_ptr<TrafficSource> TrafficSource::Start(std::string_view hub_address, Traffic traffic, std::string& error) {
    // Run relies on at least one positive period: with none it would have no due time to wake for.
    if (traffic.heartbeat.count() <= 0 && traffic.pdo.count() <= 0) {
        error = "no heartbeat or PDO period";
        return nullptr;
    }
    auto client = HubClient::Open(hub_address, error);
    if (!client) return nullptr;
    return std::unique_ptr<TrafficSource>(new TrafficSource(std::move(client), traffic));
}

TrafficSource::TrafficSource(std::unique_ptr<HubClient> client, Traffic traffic)
    : client_(std::move(client)), traffic_(traffic) {
    thread_ = std::thread([this] { Run(); });
}

TrafficSource::~TrafficSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex that Run holds between its check of stop_ and its wait, so the
        // wakeup cannot be missed.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TrafficSource::Run() {
    const auto start = Periodic::Clock::now();
    Periodic heartbeat, pdo;
    heartbeat.Start(start - traffic_.heartbeat, traffic_.heartbeat);  // the first ones at once
    pdo.Start(start - traffic_.pdo, traffic_.pdo);
    uint64_t count = 0;
    std::vector<Frame> out;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const auto now = Periodic::Clock::now();
        out.clear();
        if (heartbeat.Due(now)) {
            out.push_back(HeartbeatFrame(traffic_.node, kNmtOperational));
            heartbeat.Sent(now);
        }
        if (pdo.Due(now)) {
            out.push_back(CountPdoFrame(traffic_.node, count++));
            pdo.Sent(now);
        }
        lock.unlock();
        for (const Frame& f : out) {
            if (client_->Send(f)) ++sent_;
        }
        lock.lock();
        wake_.wait_until(lock, std::min(heartbeat.Next(), pdo.Next()), [this] { return stop_; });
    }
}

Frame HeartbeatFrame(uint32_t node, uint8_t state) {
    const uint8_t data[1] = {state};
    return DataFrame(kHeartbeatBase + node, data);
}

Frame CountPdoFrame(uint32_t node, uint64_t count) {
    uint8_t data[8];
    for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(count >> (8 * i));
    return DataFrame(kPdoBase + node, data);
}

void Periodic::Start(Clock::time_point now, std::chrono::milliseconds period) {
    period_ = period;
    due_ = now + period;
}

}  // namespace tarvel::sim::canbus
