// Small helpers of the simulator tests: SDO frames by hand and a minimal SDO
// client that runs whole segmented transfers against a Drive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "drive.h"

namespace tarvel::sim::test {

inline SdoFrame Request(uint8_t command, uint32_t od, uint32_t data = 0) {
    return {command,
            static_cast<uint8_t>(od >> 8),
            static_cast<uint8_t>(od >> 16),
            static_cast<uint8_t>(od),
            static_cast<uint8_t>(data),
            static_cast<uint8_t>(data >> 8),
            static_cast<uint8_t>(data >> 16),
            static_cast<uint8_t>(data >> 24)};
}

inline uint32_t DataOf(const SdoFrame& f) {
    return uint32_t{f[4]} | uint32_t{f[5]} << 8 | uint32_t{f[6]} << 16 | uint32_t{f[7]} << 24;
}

inline std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        out += b;
    }
    return out;
}
template <typename C>
std::string Hex(const C& c) {
    return Hex(reinterpret_cast<const uint8_t*>(c.data()), c.size());
}

// "abort 0x06020000" for an abort answer, "ok" for an answer with command `ok`,
// the hex frame otherwise; "none" when there was no answer.
inline std::string Outcome(const std::optional<SdoFrame>& answer, uint8_t ok = 0x60) {
    if (!answer) return "none";
    if ((*answer)[0] == 0x80) {
        char b[32];
        std::snprintf(b, sizeof b, "abort 0x%08X", DataOf(*answer));
        return b;
    }
    if ((*answer)[0] == ok) return "ok";
    return Hex(*answer);
}

struct UploadResult {
    std::string text;
    std::vector<uint8_t> commands;  // command byte of every segment answer
    std::string error;              // outcome of the failing answer, empty on success
};

// A segmented upload the way the host runs it: 0x40, then 0x60/0x70 until the
// segment that is last or declares free bytes.
inline UploadResult Upload(Drive& drive, uint32_t od) {
    UploadResult r;
    const auto open = drive.HandleSdo(Request(0x40, od));
    if (!open || (*open)[0] != 0x41) return r.error = Outcome(open), r;
    const uint32_t length = DataOf(*open);
    for (uint32_t i = 0; i < (length + 6) / 7; ++i) {
        const auto seg = drive.HandleSdo(Request(i % 2 ? 0x70 : 0x60, od));
        if (!seg || ((*seg)[0] >> 4) != i % 2) return r.error = Outcome(seg), r;
        const uint8_t c = (*seg)[0] & 0x0F;
        r.commands.push_back((*seg)[0]);
        r.text.append(seg->begin() + 1, seg->begin() + 8 - c / 2);
        if (c != 0) break;
    }
    return r;
}

struct DownloadResult {
    std::vector<uint8_t> acks;  // command byte of every segment answer
    std::string error;          // outcome of the first failing answer, empty on success
};

// A segmented download the way the host runs it: 0x21 with the length, then
// segments of seven bytes, the last one flagged with its free-byte count.
inline DownloadResult Download(Drive& drive, uint32_t od, const std::string& text) {
    DownloadResult r;
    const auto open = drive.HandleSdo(Request(0x21, od, static_cast<uint32_t>(text.size())));
    if (Outcome(open) != "ok") return r.error = Outcome(open), r;
    const size_t k = (text.size() + 6) / 7;
    for (size_t j = 0; j < k; ++j) {
        const size_t m = std::min<size_t>(7, text.size() - 7 * j);
        SdoFrame seg{};
        seg[0] = static_cast<uint8_t>((j % 2) * 16 + (j + 1 == k ? (7 - m) * 2 + 1 : 0));
        for (size_t i = 0; i < m; ++i) seg[1 + i] = static_cast<uint8_t>(text[7 * j + i]);
        const auto ack = drive.HandleSdo(seg);
        if (!ack || ((*ack)[0] != 0x20 && (*ack)[0] != 0x30)) return r.error = Outcome(ack), r;
        r.acks.push_back((*ack)[0]);
    }
    return r;
}

}  // namespace tarvel::sim::test
