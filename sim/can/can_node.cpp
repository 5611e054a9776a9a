/*
 * Runs the simulated drive on the bus: one thread receives frames, passes them to the framing and
 * sends what comes back, each after its pause. Start opens every socket before the object exists,
 * so a node that was returned is already announced to the hub. The destructor and the thread share
 * only stop_, guarded by mutex_. The drive is held by reference and must outlive the node.
 */
#include "can/can_node.h"

namespace tarvel::sim::can {

namespace {
// Also bounds how long the destructor may wait for a quiet receive, which wake_ cannot interrupt.
constexpr int kReceiveMs = 100;
// A node that only listens says it is there again now and then, so that the
// hub, which forgets participants silent for Hub::kForgetAfter, keeps it.
constexpr auto kAnnouncePeriod = std::chrono::milliseconds(500);
}  // namespace

std::unique_ptr<CanNode> CanNode::Start(Drive& drive, const std::string& hub_address, CanFaults faults,
                                        std::string& error, CanTraffic traffic) {
    auto client = canbus::HubClient::Open(hub_address, error);
    if (!client) return nullptr;
    std::unique_ptr<canbus::TrafficSource> source;
    if (traffic.heartbeat.count() > 0 || traffic.pdo.count() > 0) {
        // The traffic source opens a client of its own, so the hub counts it as a second
        // participant. If it fails, the client opened above says goodbye as it is destroyed.
        source = canbus::TrafficSource::Start(hub_address, {drive.Node(), traffic.heartbeat, traffic.pdo}, error);
        if (!source) return nullptr;
    }
    return std::unique_ptr<CanNode>(new CanNode(drive, std::move(client), std::move(source), faults));
}

CanNode::CanNode(Drive& drive, std::unique_ptr<canbus::HubClient> client,
                 std::unique_ptr<canbus::TrafficSource> traffic, CanFaults faults)
    : client_(std::move(client)), traffic_(std::move(traffic)), framing_(drive, faults) {
    // Started in the body, when all members that Run uses are constructed.
    thread_ = std::thread([this] { Run(); });
}

CanNode::~CanNode() {
    {
        // Setting stop_ under the mutex keeps the notification from falling between Pause's check
        // and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CanNode::Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wakeups; a pause of 0 skips the wait and just reads stop_.
    if (pause.count() > 0) wake_.wait_for(lock, pause, [this] { return stop_; });
    return !stop_;
}

void CanNode::Run() {
    auto announced = std::chrono::steady_clock::now();
    while (Pause(std::chrono::milliseconds(0))) {
        const auto now = std::chrono::steady_clock::now();
        if (now - announced >= kAnnouncePeriod) {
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
        // Requests that arrive during a pause wait in the socket, so answers keep the order of
        // their requests.
        for (const TimedFrame& out : framing_.Handle(frame)) {
            if (!Pause(out.pause)) return;
            client_->Send(out.frame);
        }
    }
}

}  // namespace tarvel::sim::can
