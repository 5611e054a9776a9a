// The drive's SDO server (CiA 301) over its object dictionary, at the level of
// the 8-byte SDO message that every link carries (CAN payload; RS-232 and
// Bluetooth LE put it between a node byte and a checksum).
//
// What it serves:
//   expedited upload      0x40 -> 0x4F / 0x4B / 0x47 / 0x43 for a number of 1 to 4 bytes
//   segmented upload      0x40 on a string or domain, or on a number of 5 to 8 bytes
//                         -> 0x41 + length; then 0x60/0x70 -> toggle<<4 | free<<1 | last,
//                         7 data bytes. Strings and domains are always sent segmented,
//                         even short ones: the host expects 0x41.
//   expedited download    0x23/0x27/0x2B/0x2F (size indicated) or 0x22 -> 0x60
//   segmented download    0x21 (or 0x20) + length -> 0x60; segments -> 0x20/0x30
//   client abort          0x80 ends a transfer, unanswered
// Length rule of a download to a number: it must bring exactly the object's size
// (the host sends 0x2B for 16-bit objects with its value's low 32 bits in all four
// data bytes; the bytes beyond the size are ignored); more is refused with
// 0x06070012, less with 0x06070013. An expedited write without size indication
// takes the object's size from the data field. A segmented download that brings
// other than the length it announced is refused with 0x06070010.
// Value rule: a BOOLEAN takes 0 or 1, and a value beyond the entry's limits is
// refused with 0x06090031 (too high) or 0x06090032 (too low); a NaN where limits
// are set with 0x06090030.
// A segmented download of length 0 stores the empty text at once, for hosts
// that send no segment after announcing 0 bytes, and still takes the closing
// segment (no data, last flag) that ends it for the others.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "object_dictionary.h"

namespace tarvel::sim {

using SdoFrame = std::array<uint8_t, 8>;

// Abort codes the server sends (CiA 301).
namespace abort_code {
inline constexpr uint32_t kToggleNotAlternated = 0x05030000;
inline constexpr uint32_t kCommandNotValid = 0x05040001;
inline constexpr uint32_t kOutOfMemory = 0x05040005;
inline constexpr uint32_t kReadOfWriteOnly = 0x06010001;
inline constexpr uint32_t kWriteToReadOnly = 0x06010002;
inline constexpr uint32_t kNoObject = 0x06020000;
inline constexpr uint32_t kLengthMismatch = 0x06070010;
inline constexpr uint32_t kLengthTooHigh = 0x06070012;
inline constexpr uint32_t kLengthTooLow = 0x06070013;
inline constexpr uint32_t kNoSubIndex = 0x06090011;
inline constexpr uint32_t kInvalidValue = 0x06090030;
inline constexpr uint32_t kValueTooHigh = 0x06090031;
inline constexpr uint32_t kValueTooLow = 0x06090032;
}  // namespace abort_code

SdoFrame AbortFrame(uint32_t od, uint32_t code);

class SdoServer {
public:
    // The longest text a download may bring; beyond it the drive aborts.
    static constexpr size_t kMaxTextBytes = 16 * 1024 * 1024;

    struct Reply {
        std::optional<SdoFrame> answer;   // absent: nothing to send (client abort)
        std::optional<uint32_t> written;  // the object a completed download changed
    };

    Reply Handle(const SdoFrame& request, ObjectDictionary& dictionary);
    // Forgets a transfer in progress (power cycle, injected abort).
    void Reset() { transfer_ = Transfer{}; }

private:
    enum class Kind { None, Upload, Download };
    struct Transfer {
        Kind kind = Kind::None;
        uint32_t od = 0;
        std::string data;     // upload: the text being sent; download: bytes so far
        size_t offset = 0;    // upload: bytes already sent
        bool toggle = false;  // expected toggle of the next segment
        bool size_known = false;
        uint32_t size = 0;  // announced download length
    };

    Reply InitiateUpload(uint32_t od, ObjectDictionary& dictionary);
    Reply UploadSegment(uint8_t command);
    Reply InitiateDownload(const SdoFrame& request, uint32_t od, ObjectDictionary& dictionary);
    Reply DownloadSegment(const SdoFrame& request, ObjectDictionary& dictionary);
    Reply Abort(uint32_t od, uint32_t code);
    // Shared end of both download kinds: checks the length against the object.
    Reply Store(uint32_t od, const std::string& bytes, ObjectDictionary& dictionary);

    Transfer transfer_;
};

}  // namespace tarvel::sim
