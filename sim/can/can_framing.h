// The drive's side of the CAN framing: SDO requests in frames with identifier
// 0x600 + node, answers in frames with identifier 0x580 + node, 8 data bytes;
// NMT commands (identifier 0x000, two bytes: command, node) go to the drive and
// are not answered. Like SerialFraming, it turns one received frame into the
// frames to send, each after its pause, so that the faults are the
// transport's plain sleep-and-send. What the drive sends of its own accord
// (boot-up, heartbeat, EMCY, PDO) is CanNode's.
//
// Faults on CAN (the rest of Faults concerns byte streams and does not apply):
//   answer_delay   the pause before the answer
//   silent         no answer
//   wrong_node     the answer goes out with identifier 0x580 + node + 1
//   garbage        the answer's data bytes are noise (any count > 0)
//   aborts, count  as everywhere (the drive applies them)
// and two of CAN's own, from the transport's options:
//   foreign_frame  a frame with identifier 0x181 goes out just before the answer
//   short_length   the answer carries only its first L data bytes (length L)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "canbus/frame.h"
#include "drive.h"

namespace tarvel::sim::can {

inline constexpr uint32_t kRequestBase = 0x600;
inline constexpr uint32_t kAnswerBase = 0x580;
inline constexpr uint32_t kForeignId = 0x181;  // a node's first transmit PDO: traffic that is no answer

struct CanFaults {
    bool foreign_frame = false;
    std::optional<uint8_t> short_length;  // 0..7
};

struct TimedFrame {
    std::chrono::milliseconds pause{0};  // wait this long before sending `frame`
    canbus::Frame frame;
};

// The EMCY frame of `node` (0x080 + node): error code (little-endian), error
// register, the five manufacturer bytes.
canbus::Frame EmergencyFrame(uint32_t node, const Emergency& emergency);

class CanFraming {
public:
    CanFraming(Drive& drive, CanFaults faults) : drive_(drive), faults_(faults) {}

    // The frames to send in answer to `frame`; none for a frame that is not
    // this drive's SDO request (another identifier, a remote or extended
    // frame, a length other than 8), and none for an NMT command (standard
    // data frame 0x000 of length 2), which the drive takes.
    std::vector<TimedFrame> Handle(const canbus::Frame& frame);

private:
    std::vector<TimedFrame> AnswerSdo(const canbus::Frame& frame);

    Drive& drive_;
    const CanFaults faults_;
    uint32_t noise_ = 0x2545F491;
};

}  // namespace tarvel::sim::can
