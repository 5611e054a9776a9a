#include "ble/peripheral.h"

#include <algorithm>

namespace tarvel::sim::ble {

namespace pble = platform::ble;
using Clock = std::chrono::steady_clock;

// What the write handler (on the stack's thread) and the sender thread share:
// the framing, and the answer pieces with the time each is due.
struct DrivePeripheral::Sender {
    explicit Sender(Drive& d) : drive(d), framing(d) {}

    void Take(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(mu);
        if (stopped) return;
        std::vector<Piece> pieces = framing.Feed(bytes);
        // A drive answers one request after the other: pieces of a later answer follow the earlier ones.
        Clock::time_point at = std::max(Clock::now(), last_due);
        for (Piece& piece : pieces) {
            at += piece.pause;
            queue.push_back({at, std::move(piece.bytes)});
        }
        last_due = at;
        cv.notify_all();
    }

    // The sender thread: notifies each piece when due, and the never-silent stream while on.
    void Run(const std::shared_ptr<platform::sim::Peripheral>& peripheral) {
        std::unique_lock lock(mu);
        Clock::time_point next_stream = Clock::now();
        while (!stopped) {
            if (!queue.empty() && queue.front().due <= Clock::now()) {
                std::vector<uint8_t> bytes = std::move(queue.front().bytes);
                queue.pop_front();
                lock.unlock();
                peripheral->Notify(kAnswerCharacteristic, std::move(bytes));
                lock.lock();
                continue;
            }
            std::vector<uint8_t> chunk = framing.StreamChunk();
            if (!chunk.empty() && Clock::now() >= next_stream) {
                next_stream = Clock::now() + SerialFraming::kStreamPeriod;
                lock.unlock();
                peripheral->Notify(kAnswerCharacteristic, std::move(chunk));
                lock.lock();
                continue;
            }
            Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
            if (!queue.empty()) wake = std::min(wake, queue.front().due);
            if (!chunk.empty()) wake = std::min(wake, next_stream);
            cv.wait_until(lock, wake);
        }
    }

    void Stop() {
        std::lock_guard lock(mu);
        stopped = true;
        cv.notify_all();
    }

    struct Due {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    Drive& drive;
    std::mutex mu;
    std::condition_variable cv;
    SerialFraming framing;
    std::deque<Due> queue;
    Clock::time_point last_due{};
    bool stopped = false;
};

platform::sim::PeripheralDescription DrivePeripheralDescription(const PeripheralOptions& options) {
    platform::sim::PeripheralDescription desc;
    desc.address = options.address;
    desc.local_name = options.local_name;
    desc.service_uuids = {kDriveService};
    desc.max_pdu_size = options.max_pdu_size;
    platform::sim::ServiceDescription service{kDriveService, {{kRequestCharacteristic, options.request_properties, {}}}};
    if (options.with_answer_characteristic) {
        service.characteristics.push_back({kAnswerCharacteristic, options.answer_properties, {}});
    }
    desc.services = {
        {pble::Guid16(0x1800), {{pble::Guid16(0x2a00), pble::kPropertyRead, {options.local_name.begin(), options.local_name.end()}}}},
        service,
    };
    return desc;
}

DrivePeripheral::DrivePeripheral(Drive& drive, platform::sim::SimPlatform& platform, PeripheralOptions options)
    : platform_(platform), address_(options.address), sender_(std::make_shared<Sender>(drive)) {
    peripheral_ = platform_.AddPeripheral(DrivePeripheralDescription(options));
    std::weak_ptr<Sender> sender = sender_;
    peripheral_->SetWriteHandler([sender](const pble::Guid& characteristic, const std::vector<uint8_t>& bytes,
                                          pble::WriteOption) {
        if (characteristic != kRequestCharacteristic) return;
        if (auto s = sender.lock()) s->Take(bytes);
    });
    thread_ = std::thread([sender = sender_, peripheral = peripheral_] { sender->Run(peripheral); });
}

DrivePeripheral::~DrivePeripheral() {
    peripheral_->SetWriteHandler(nullptr);
    platform_.RemovePeripheral(address_);
    // Taking the lock waits for a write being fed to the drive right now.
    sender_->Stop();
    thread_.join();
}

}  // namespace tarvel::sim::ble
