/*
 * Queues the drive's answers and hands them out on one thread when each is due. Take runs request
 * bytes through the framing and queues the resulting pieces; Run passes them to notify_, and sends
 * stream chunks in between. The mutex guards the framing, the queue and the stop flag, but is
 * released around notify_.
 */
#include "ble/answer_sender.h"

#include <algorithm>

namespace tarvel::sim::ble {

AnswerSender::AnswerSender(Drive& drive, Notify notify) : notify_(std::move(notify)), framing_(drive) {
    thread_ = std::thread([this] { Run(); });
}

AnswerSender::~AnswerSender() {
    Stop();
    thread_.join();
}

void AnswerSender::Take(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    std::vector<Piece> pieces = framing_.Feed(bytes);
    // A drive answers one request after the other: pieces of a later answer follow the earlier ones.
    Clock::time_point at = std::max(Clock::now(), last_due_);
    // Pauses add up: pieces with pauses 0 and 30 ms taken at t are due at t and t+30, and a piece
    // without pause taken at t+10 still waits until t+30.
    for (Piece& piece : pieces) {
        at += piece.pause;
        queue_.push_back({at, std::move(piece.bytes)});
    }
    last_due_ = at;
    cv_.notify_all();
}

void AnswerSender::Stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    queue_.clear();
    cv_.notify_all();
}

void AnswerSender::Run() {
    std::unique_lock lock(mu_);
    Clock::time_point next_stream = Clock::now();
    while (!stopped_) {
        if (!queue_.empty() && queue_.front().due <= Clock::now()) {
            std::vector<uint8_t> bytes = std::move(queue_.front().bytes);
            queue_.pop_front();
            lock.unlock();
            notify_(std::move(bytes));
            lock.lock();
            continue;
        }
        std::vector<uint8_t> chunk = framing_.StreamChunk();
        if (!chunk.empty() && Clock::now() >= next_stream) {
            next_stream = Clock::now() + SerialFraming::kStreamPeriod;
            lock.unlock();
            notify_(std::move(chunk));
            lock.lock();
            continue;
        }
        // Only Take and Stop signal cv_, so this cap makes an idle loop ask for a stream chunk
        // again.
        Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
        if (!queue_.empty()) wake = std::min(wake, queue_.front().due);
        if (!chunk.empty()) wake = std::min(wake, next_stream);
        cv_.wait_until(lock, wake);
    }
}

}  // namespace tarvel::sim::ble
