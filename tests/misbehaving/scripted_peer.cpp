#include "misbehaving/scripted_peer.h"

#include <algorithm>

#include "serial_framing.h"

namespace tarvel::misbehaving {

std::optional<SdoFrame> Turn::Honest() { return peer.Drive().HandleSdo(request.sdo); }

void ScriptedPeer::SetFault(Fault fault) {
    std::lock_guard lock(mu_);
    fault_ = std::move(fault);
    requests_.clear();
}

void ScriptedPeer::ClearFault() { SetFault({}); }

std::vector<Request> ScriptedPeer::Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::vector<Emission> ScriptedPeer::Serve(const Request& request) {
    // Another node's request is not this drive's to answer; a fault that
    // plays a second drive answers from the requests to this one.
    if (request.node != kNode) return {};
    Fault fault;
    size_t number = 0;
    {
        std::lock_guard lock(mu_);
        number = requests_.size();
        requests_.push_back(request);
        fault = fault_;
    }
    Turn turn{request, number, *this};
    return fault ? fault(turn) : HonestAnswer(turn);
}

Emission AnswerOf(const SdoFrame& sdo, std::chrono::milliseconds pause) {
    Emission e;
    e.pause = pause;
    e.sdo = sdo;
    return e;
}

std::vector<Emission> HonestAnswer(Turn& turn) {
    std::optional<SdoFrame> answer = turn.Honest();
    if (!answer) return {};
    return {AnswerOf(*answer)};
}

Emitter::Emitter(Send send) : send_(std::move(send)), thread_([this] { Run(); }) {}

Emitter::~Emitter() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Emitter::Schedule(std::vector<Emission> emissions) {
    {
        std::lock_guard lock(mu_);
        Clock::time_point at = std::max(Clock::now(), last_due_);
        for (Emission& e : emissions) {
            at += e.pause;
            due_.emplace_back(at, std::move(e));
        }
        last_due_ = at;
    }
    cv_.notify_all();
}

bool Emitter::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return due_.empty() && !sending_; });
}

void Emitter::Run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
        if (due_.empty()) {
            cv_.wait(lock);
            continue;
        }
        if (due_.front().first > Clock::now()) {
            cv_.wait_until(lock, due_.front().first);
            continue;
        }
        Emission e = std::move(due_.front().second);
        due_.pop_front();
        sending_ = true;
        lock.unlock();
        send_(e);
        lock.lock();
        sending_ = false;
        cv_.notify_all();
    }
}

std::vector<Request> FrameReader::Feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Request> out;
    size_t at = 0;
    while (buffer_.size() - at >= sim::kSerialFrameBytes) {
        const std::span<const uint8_t> frame(buffer_.data() + at, sim::kSerialFrameBytes);
        if (sim::Checksum(frame) != 0) {
            ++at;
            continue;
        }
        Request r;
        r.node = frame[0];
        std::copy_n(frame.begin() + 1, r.sdo.size(), r.sdo.begin());
        out.push_back(r);
        at += sim::kSerialFrameBytes;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

std::vector<uint8_t> SerialBytes(const Emission& emission) {
    if (!emission.raw.empty()) return emission.raw;
    const sim::SerialFrame frame = sim::MakeSerialFrame(emission.node, emission.sdo);
    return {frame.begin(), frame.end()};
}

}  // namespace tarvel::misbehaving
