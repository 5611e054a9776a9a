// One request of the drive protocol before it is encoded for a link.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver/driver.h"
#include "link/util/bytes.h"

namespace tarvel::link::handler {

struct CMD {
    uint8_t NO = 0;                               // node number; the node byte under WithNO
    uint8_t Fn = 0;                               // SDO command byte
    std::optional<std::array<uint8_t, 2>> Index;  // most significant byte first; absent in segments
    std::optional<uint8_t> SubIndex;              // absent in segments
    bool bigEndian = false;                       // DATA is already in wire order
    util::Bytes DATA;                             // normally most significant byte first

    // The frame under `rule`: [node] fn index-lo index-hi sub data0..3 [checksum].
    util::Bytes GetBytes(const driver::DriverRule& rule) const;
};

CMD NewCMD(uint8_t no, uint8_t fn, std::array<uint8_t, 2> index, uint8_t sub_index, util::Bytes data);
// One text-write segment: segment[0] is the command byte, segment[1..7] the data.
CMD NewWTxtCMD(uint8_t no, const std::array<uint8_t, 8>& segment);

// Positions of the frame fields under a rule.
struct AdapterkeyframeIndex {
    int64_t MainIndex = 0;
    int64_t SubIndex = 0;
    int64_t DataIndex = 0;
    int64_t FnIndex = 0;
    int64_t ChkIndex = 0;
};

int64_t DataLength(const driver::DriverRule& rule);
AdapterkeyframeIndex KeyframeIndexFor(const driver::DriverRule& rule);

}  // namespace tarvel::link::handler
