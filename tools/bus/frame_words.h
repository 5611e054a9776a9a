// A CAN frame of a CANopen bus in words, for the bus view (monitor, and
// --trace on a CAN link): NMT commands, SYNC, EMCY with the error code and
// error register in words, boot-up and heartbeat with the node's state, SDO
// requests and answers with the object's name from the drive's description
// and an abort in words, PDOs by their number (their bytes are the device's
// own mapping, shown raw).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::tool {

struct CanFrame {
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    bool status = false;  // a status or error frame of the adapter
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};

    // The data bytes the frame carries (none for a remote frame).
    std::vector<uint8_t> Bytes() const;
};

// What the frame is: "heartbeat of node 1: operational", "NMT reset node 5",
// "EMCY of node 1: 0x2310 continuous over-current, error register 0x03
// (generic, current)", "SDO to node 1: read 0x6041:00 Statusword", ...
std::string FrameWords(const CanFrame& frame);

// "701", or eight digits for an extended identifier.
std::string FrameIdText(const CanFrame& frame);

}  // namespace tarvel::tool
