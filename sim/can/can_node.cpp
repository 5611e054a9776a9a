#include "can/can_node.h"

#include <algorithm>

#include "canbus/traffic.h"

namespace tarvel::sim::can {

namespace {
constexpr int kReceiveMs = 100;
// A node that only listens says it is there again now and then, so that the
// hub, which forgets participants silent for Hub::kForgetAfter, keeps it.
constexpr auto kAnnouncePeriod = std::chrono::milliseconds(500);
// The producer looks at the drive at least this often, whatever is due.
constexpr auto kLongestProducerWait = std::chrono::seconds(1);
// Start waits at most this long for the producer to send the boot-up.
constexpr auto kLongestBootUpWait = std::chrono::seconds(5);
}  // namespace

std::unique_ptr<CanNode> CanNode::Start(Drive& drive, const std::string& hub_address, CanFaults faults,
                                        std::string& error, CanTraffic traffic) {
    auto client = canbus::HubClient::Open(hub_address, error);
    if (!client) return nullptr;
    return std::unique_ptr<CanNode>(new CanNode(drive, std::move(client), faults, traffic));
}

CanNode::CanNode(Drive& drive, std::unique_ptr<canbus::HubClient> client, CanFaults faults, CanTraffic traffic)
    : drive_(drive), client_(std::move(client)), framing_(drive, faults), traffic_(traffic) {
    drive_.Subscribe(events_);  // queues the boot-up: the drive comes up on this bus
    producer_ = std::thread([this] { Produce(); });
    // A CANopen node's boot-up is its first frame: nothing is served before
    // it is on the bus, and whoever joins after Start sees only what follows.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, kLongestBootUpWait, [this] { return booted_ || stop_; });
    }
    server_ = std::thread([this] { Serve(); });
}

CanNode::~CanNode() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    events_.Close();
    server_.join();
    producer_.join();
    drive_.Unsubscribe(events_);
}

bool CanNode::Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wakeups; a pause of 0 skips the wait and just reads stop_.
    if (pause.count() > 0) wake_.wait_for(lock, pause, [this] { return stop_; });
    return !stop_;
}

void CanNode::Send(const canbus::Frame& frame) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    client_->Send(frame);
}

void CanNode::Serve() {
    auto announced = std::chrono::steady_clock::now();
    while (Pause(std::chrono::milliseconds(0))) {
        const auto now = std::chrono::steady_clock::now();
        if (now - announced >= kAnnouncePeriod) {
            std::lock_guard<std::mutex> lock(send_mutex_);
            client_->Announce();
            announced = now;
        }
        canbus::Frame frame;
        const auto received = client_->Receive(frame, kReceiveMs);
        if (received == canbus::HubClient::Received::Failed) {
            if (!Pause(std::chrono::milliseconds(kReceiveMs))) return;  // keeps a broken socket from spinning
            continue;
        }
        if (received != canbus::HubClient::Received::Frame) continue;
        for (const TimedFrame& out : framing_.Handle(frame)) {
            if (!Pause(out.pause)) return;
            Send(out.frame);
        }
    }
}

void CanNode::Produce() {
    using Clock = canbus::Periodic::Clock;
    const uint32_t node = drive_.Node();
    canbus::Periodic heartbeat, pdo;
    uint64_t count = 0;
    bool booted = false;
    for (;;) {
        // First the drive's state: a restart that is over brings its boot-up
        // into the queue, which is taken next, before anything else is sent.
        const Drive::Communication now_state = drive_.CommunicationState();
        const auto now = Clock::now();
        for (const DriveEvent& e : events_.Take()) {
            switch (e.kind) {
                case DriveEvent::Kind::BootUp:
                    Send(canbus::HeartbeatFrame(node, static_cast<uint8_t>(NmtState::Initialising)));
                    heartbeat.Start(now, e.heartbeat);
                    pdo.Start(now, traffic_.pdo);
                    break;
                case DriveEvent::Kind::Emergency: Send(EmergencyFrame(node, e.emergency)); break;
                case DriveEvent::Kind::HeartbeatTime: heartbeat.Start(now, e.heartbeat); break;
            }
        }
        if (!booted) {
            booted = true;
            std::lock_guard<std::mutex> lock(mutex_);
            booted_ = true;
            wake_.notify_all();
        }
        const bool up = !now_state.up_at;
        if (heartbeat.Due(now)) {
            if (up) Send(canbus::HeartbeatFrame(node, static_cast<uint8_t>(now_state.state)));
            heartbeat.Sent(now);
        }
        if (pdo.Due(now)) {
            if (up && SendsPdos(now_state.state)) Send(canbus::CountPdoFrame(node, count++));
            pdo.Sent(now);
        }
        auto until = std::min({heartbeat.Next(), pdo.Next(), now + kLongestProducerWait});
        if (now_state.up_at) until = std::min(until, *now_state.up_at);
        if (!events_.Wait(until)) return;
    }
}

}  // namespace tarvel::sim::can
