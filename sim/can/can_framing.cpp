#include "can/can_framing.h"

#include <algorithm>

#include "canbus/traffic.h"

namespace tarvel::sim::can {

canbus::Frame EmergencyFrame(uint32_t node, const Emergency& emergency) {
    uint8_t data[8] = {static_cast<uint8_t>(emergency.code), static_cast<uint8_t>(emergency.code >> 8),
                       emergency.error_register};
    std::copy(emergency.manufacturer.begin(), emergency.manufacturer.end(), data + 3);
    return canbus::DataFrame(canbus::kEmergencyBase + node, data);
}

std::vector<TimedFrame> CanFraming::Handle(const canbus::Frame& frame) {
    if (frame.extended || frame.remote) return {};
    if (frame.id == canbus::kNmtId) {
        if (frame.length == 2) drive_.HandleNmt(frame.data[0], frame.data[1]);
        return {};
    }
    return AnswerSdo(frame);
}

std::vector<TimedFrame> CanFraming::AnswerSdo(const canbus::Frame& frame) {
    const uint32_t node = drive_.Node();
    if (frame.id != kRequestBase + node || frame.length != 8) return {};
    SdoFrame request;
    std::copy_n(frame.data.begin(), request.size(), request.begin());
    const std::optional<SdoFrame> answer = drive_.HandleSdo(request);
    if (!answer) return {};
    const Faults faults = drive_.TakeAnswerFaults();
    if (faults.silent) return {};

    std::vector<TimedFrame> out;
    std::chrono::milliseconds pause = faults.answer_delay;
    if (faults_.foreign_frame) {
        const uint8_t pdo[8] = {0x37, 0x06, 0, 0, 0, 0, 0, 0};
        out.push_back({pause, canbus::DataFrame(kForeignId, pdo)});
        pause = std::chrono::milliseconds(0);
    }
    canbus::Frame reply = canbus::DataFrame(kAnswerBase + node + (faults.wrong_node ? 1 : 0), *answer);
    if (faults.garbage > 0) {
        for (uint8_t& b : reply.data) {
            // xorshift32: reproducible noise
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 17;
            noise_ ^= noise_ << 5;
            b = static_cast<uint8_t>(noise_);
        }
    }
    if (faults_.short_length) {
        reply.length = *faults_.short_length;
        std::fill(reply.data.begin() + reply.length, reply.data.end(), 0);
    }
    out.push_back({pause, reply});
    return out;
}

}  // namespace tarvel::sim::can
