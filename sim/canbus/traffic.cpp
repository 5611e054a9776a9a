/*
 * Sends heartbeats and PDOs periodically from one thread, as a bus participant with its own
 * client. The thread collects the frames that are due, sends them with the lock released, then
 * sleeps until the nearest due time or until the destructor sets stop_. Each stream runs on its
 * own period, and one with a period of 0 is off.
 */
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
    using Clock = std::chrono::steady_clock;
    struct Stream {
        std::chrono::milliseconds period;
        Clock::time_point due;
        bool heartbeat;
    };
    // Both streams are due at once, so the first frames go out at the start, not one period later.
    Stream streams[] = {{traffic_.heartbeat, Clock::now(), true}, {traffic_.pdo, Clock::now(), false}};
    uint64_t count = 0;
    std::vector<Frame> out;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const auto now = Clock::now();
        out.clear();
        auto wake = Clock::time_point::max();
        for (Stream& s : streams) {
            if (s.period.count() <= 0) continue;
            if (now >= s.due) {
                if (s.heartbeat) {
                    const uint8_t state[1] = {kNmtOperational};
                    out.push_back(DataFrame(kHeartbeatBase + traffic_.node, state));
                } else {
                    uint8_t data[8];
                    // The count goes out lowest byte first: 258 is sent as 02 01 00 00 00 00 00
                    // 00. It starts at 0 and goes up by one for each PDO built, whether or not the
                    // send succeeds.
                    for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(count >> (8 * i));
                    ++count;
                    out.push_back(DataFrame(kPdoBase + traffic_.node, data));
                }
                // Late on a loaded machine: the next one a period on, not a burst to catch up.
                s.due = std::max(s.due + s.period, now);
            }
            // Taken after due has moved on, so wake is the earliest next time over the active
            // streams.
            wake = std::min(wake, s.due);
        }
        // Released while sending, so the destructor can set stop_ without waiting for the socket.
        lock.unlock();
        for (const Frame& f : out) {
            // Counts only frames the system accepted.
            if (client_->Send(f)) ++sent_;
        }
        lock.lock();
        wake_.wait_until(lock, wake, [this] { return stop_; });
    }
}

}  // namespace tarvel::sim::canbus
