#include "bus_port.h"

#include <charconv>
#include <cstdlib>

namespace tarvel::sim::standins {

namespace {
// Bounds the frames one Drain or Pending takes, for a bus that never falls silent.
constexpr int kMaxFramesTaken = 4096;
// Well within the time after which the hub forgets a silent participant.
constexpr std::chrono::milliseconds kAnnounceAfter{500};
}  // namespace

std::shared_ptr<BusPort> BusPort::Join() {
    const std::string hub = Knob("TARVEL_SIM_CAN_HUB");
    if (hub.empty()) return nullptr;
    std::string error;
    auto client = canbus::HubClient::Open(hub, error);
    if (!client) return nullptr;
    return std::shared_ptr<BusPort>(new BusPort(std::move(client)));
}

void BusPort::KeepKnown() {
    const auto now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - opened_).count();
    int64_t last = last_sent_ns_.load(std::memory_order_relaxed);
    if (now_ns - last < std::chrono::nanoseconds(kAnnounceAfter).count()) return;
    // Of several threads that find the port idle at once, only the one whose exchange succeeds
    // announces. Last sent at 200 ms, a call at 650 ms returns above and one at 700 ms gets here.
    if (last_sent_ns_.compare_exchange_strong(last, now_ns, std::memory_order_relaxed)) client_->Announce();
}

bool BusPort::Send(const canbus::Frame& frame) {
    const auto now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - opened_).count();
    last_sent_ns_.store(now_ns, std::memory_order_relaxed);
    return client_->Send(frame);
}

std::optional<canbus::Frame> BusPort::Receive(int wait_ms) {
    KeepKnown();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        {
            // The client takes one receiver at a time, and only looks under the lock.
            std::lock_guard lock(mu_);
            if (!counted_.empty()) {
                canbus::Frame f = counted_.front();
                counted_.pop_front();
                return f;
            }
            canbus::Frame frame;
            if (client_->Receive(frame, 0) == canbus::HubClient::Received::Frame) return frame;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        client_->WaitReadable(static_cast<int>(left));
    }
}

size_t BusPort::Pending() {
    KeepKnown();
    std::lock_guard lock(mu_);
    canbus::Frame frame;
    for (int i = 0; i < kMaxFramesTaken && client_->Receive(frame, 0) == canbus::HubClient::Received::Frame; ++i) {
        counted_.push_back(frame);
    }
    return counted_.size();
}

void BusPort::Drain() {
    KeepKnown();
    std::lock_guard lock(mu_);
    counted_.clear();
    canbus::Frame frame;
    for (int i = 0; i < kMaxFramesTaken && client_->Receive(frame, 0) == canbus::HubClient::Received::Frame; ++i) {}
}

std::string Knob(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::optional<uint64_t> KnobNumber(const char* name) { return ParseNumber(Knob(name)); }

// The whole text must be used up: "0x1F" gives 31, while "12a", a bare "0x", "-1" and a value
// beyond 64 bits are absent.
std::optional<uint64_t> ParseNumber(std::string text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tarvel::sim::standins
