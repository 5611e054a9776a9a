/*
 * Finds request frames in a serial byte stream and turns the drive's answers into timed pieces.
 * Feed gathers bytes in buffer_ until 10 with a valid checksum line up, and passes frames for this
 * drive's node to Answer. Answer asks the drive, applies the faults and appends pieces, each with
 * the pause that precedes it; waiting and writing are left to the caller.
 */
#include "serial_framing.h"

#include <algorithm>

namespace tarvel::sim {

// Two's complement of the byte sum, so a frame including its checksum sums to 0 modulo 256. A sum
// of 0x141 gives 0xBF, and 0x41 + 0xBF = 0x100.
uint8_t Checksum(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint8_t>(-sum);
}

SerialFrame MakeSerialFrame(uint8_t node, const SdoFrame& sdo) {
    SerialFrame f{};
    f[0] = node;
    std::copy(sdo.begin(), sdo.end(), f.begin() + 1);
    f[9] = Checksum(std::span(f).first(9));
    return f;
}

std::vector<Piece> SerialFraming::Feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Piece> out;
    size_t at = 0;
    while (buffer_.size() - at >= kSerialFrameBytes) {
        SerialFrame frame;
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at), kSerialFrameBytes, frame.begin());
        if (Checksum(frame) != 0) {
            // Moving on by a single byte finds the next frame after noise or a lost byte.
            ++at;
            continue;
        }
        at += kSerialFrameBytes;
        // A frame for another node is consumed whole but not answered.
        if (frame[0] == drive_.Node()) Answer(frame, out);
    }
    // Keeps the unfinished tail, at most 9 bytes, for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

void SerialFraming::Answer(const SerialFrame& request, std::vector<Piece>& out) {
    SdoFrame sdo;
    std::copy_n(request.begin() + 1, sdo.size(), sdo.begin());
    const std::optional<SdoFrame> answer = drive_.HandleSdo(sdo);
    if (!answer) return;
    // Taken once per answer, after the drive has produced one, so a request without an answer
    // takes none.
    const Faults faults = drive_.TakeAnswerFaults();
    if (faults.silent) return;

    SerialFrame frame = MakeSerialFrame(drive_.Node(), *answer);
    // Rebuilt so that the checksum fits the changed node. Node 255 wraps to 0.
    if (faults.wrong_node) frame = MakeSerialFrame(static_cast<uint8_t>(drive_.Node() + 1), *answer);
    if (faults.bad_checksum) frame[9] = static_cast<uint8_t>(frame[9] + 1);
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    if (faults.garbage > 0) bytes = Garbage(faults.garbage);
    for (unsigned i = 0; i < faults.repeat; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), faults.extra_bytes.begin(), faults.extra_bytes.end());

    std::chrono::milliseconds pause = faults.answer_delay;
    size_t at = 0;
    // With sizes 3,4 a 10-byte answer leaves as 3, 4 and 3 bytes. Only the first piece waits
    // answer_delay; sizes beyond the end are ignored.
    for (size_t size : faults.split) {
        if (at >= bytes.size()) break;
        const size_t n = std::min(size, bytes.size() - at);
        out.push_back(
            {pause,
             {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)}});
        at += n;
        pause = faults.split_pause;
    }
    if (at < bytes.size()) out.push_back({pause, {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()}});
}

// The seed carries over between calls, so successive answers get different noise.
std::vector<uint8_t> SerialFraming::Garbage(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        // xorshift32: reproducible noise
        garbage_seed_ ^= garbage_seed_ << 13;
        garbage_seed_ ^= garbage_seed_ >> 17;
        garbage_seed_ ^= garbage_seed_ << 5;
        b = static_cast<uint8_t>(garbage_seed_);
    }
    // Garbage must not pass for a frame by chance.
    if (count >= kSerialFrameBytes && Checksum(std::span(bytes).first(kSerialFrameBytes)) == 0) bytes[9] ^= 0x01;
    return bytes;
}

// Only looks at the faults and takes none; an empty result means no streaming.
std::vector<uint8_t> SerialFraming::StreamChunk() const {
    if (!drive_.GetFaults().stream) return {};
    return std::vector<uint8_t>(kSerialFrameBytes, kStreamByte);
}

}  // namespace tarvel::sim
