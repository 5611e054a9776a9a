/*
 * Receives datagrams on one thread, sorts them into goodbyes, announcements, frames and the rest,
 * and forwards the frames to the other known senders. A sender becomes known by its first
 * announcement or valid frame, with no separate login. The participant table and the counters are
 * shared with GetStats under mutex_, while sending happens outside the lock.
 */
#include "canbus/hub.h"

#include <algorithm>
#include <array>
#include <vector>

#include "canbus/frame.h"

namespace tarvel::sim::canbus {

namespace {
// How often the forwarding thread looks at the stop flag.
constexpr int kPollMs = 50;
}  // namespace

std::unique_ptr<Hub> Hub::Start(uint16_t port, std::string& error, std::chrono::milliseconds forget_after) {
    auto socket = UdpSocket::BindLoopback(port, error);
    if (!socket) return nullptr;
    return std::unique_ptr<Hub>(new Hub(std::move(socket), forget_after));
}

Hub::Hub(std::unique_ptr<UdpSocket> socket, std::chrono::milliseconds forget_after)
    : socket_(std::move(socket)), forget_after_(forget_after) {
    thread_ = std::thread([this] { Run(); });
}

Hub::~Hub() {
    // The thread sees the flag once its current receive ends, within about kPollMs when the bus is
    // quiet.
    stop_ = true;
    thread_.join();
}

Hub::Stats Hub::GetStats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Stats s = stats_;
    // The count of participants is taken from the table at this moment; stats_ itself does not
    // keep it.
    s.participants = participants_.size();
    return s;
}

// Adds or refreshes a sender; the caller must hold mutex_. With 256 known, a new sender pushes out
// the one with the lowest order, whereas a known one only gets a new entry. The running count
// decides, as two time points could be equal.
void Hub::Heard(const Endpoint& from, Clock::time_point now) {
    if (participants_.size() >= kMaxParticipants && participants_.find(from) == participants_.end()) {
        auto oldest = std::min_element(participants_.begin(), participants_.end(),
                                       [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        participants_.erase(oldest);
    }
    participants_[from] = {++clock_, now};
}

// The caller must hold mutex_. A participant silent for exactly forget_after_ stays; it goes only
// once that is exceeded.
void Hub::ForgetSilent(Clock::time_point now) {
    stats_.forgotten +=
        std::erase_if(participants_, [&](const auto& p) { return now - p.second.heard > forget_after_; });
}

void Hub::Run() {
    std::array<uint8_t, 64> buffer{};
    std::vector<Endpoint> targets;
    auto swept = Clock::now();
    while (!stop_) {
        Endpoint from;
        size_t size = 0;
        const UdpSocket::Wait wait = socket_->ReceiveFrom(from, buffer, size, kPollMs);
        const auto now = Clock::now();
        // Placed before the check for a datagram, so silent participants are swept on a quiet bus
        // and on a busy one alike.
        if (now - swept >= std::chrono::milliseconds(kPollMs)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ForgetSilent(now);
            swept = now;
        }
        if (wait != UdpSocket::Wait::Datagram) continue;
        // size is the datagram's full length and may exceed the 64-byte buffer, so the span is
        // clamped. The checks below compare the full size, so an oversized datagram is dropped,
        // not taken for a shorter one.
        const std::span<const uint8_t> datagram(buffer.data(), std::min(size, buffer.size()));
        const bool announce = size == 0;
        const bool goodbye = size == kGoodbye.size() && IsGoodbye(datagram);
        const bool frame = size == kDatagramBytes && DecodeFrame(datagram).has_value();
        targets.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (goodbye) {
                participants_.erase(from);
                ++stats_.goodbyes;
                continue;
            }
            if (!announce && !frame) {
                ++stats_.dropped;
                continue;
            }
            // Comes after the drop above, so a stray datagram cannot take a place in the table.
            Heard(from, now);
            if (announce) {
                ++stats_.announces;
                continue;
            }
            ++stats_.frames;
            for (const auto& [participant, heard] : participants_) {
                if (!(participant == from)) targets.push_back(participant);
            }
        }
        // targets is a copy, so the lock is not held during the sends.
        for (const Endpoint& to : targets) socket_->SendTo(to, datagram);
    }
}

}  // namespace tarvel::sim::canbus
