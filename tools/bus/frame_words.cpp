#include "bus/frame_words.h"

#include <cstdio>

#include "description.h"
#include "meanings.h"

namespace tarvel::tool {

namespace {

std::string Printf(const char* format, auto... args) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

uint32_t Le(const CanFrame& f, size_t from, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count && from + i < 8; ++i) v |= uint32_t{f.data[from + i]} << (8 * i);
    return v;
}

// "0x6041:00 Statusword", or the address alone for an object the description lacks.
std::string ObjectText(const CanFrame& f) {
    const uint16_t index = static_cast<uint16_t>(Le(f, 1, 2));
    const uint8_t sub = f.data[3];
    if (const auto entry = RunDescription().Find(index, sub)) return EntryLabel(*entry);
    return Printf("0x%04X:%02X", static_cast<unsigned>(index), static_cast<unsigned>(sub));
}

std::string NodeText(uint32_t node) { return node == 0 ? "all nodes" : "node " + std::to_string(node); }

std::string Nmt(const CanFrame& f) {
    if (f.length != 2) return Printf("NMT frame of %u bytes, not a command", static_cast<unsigned>(f.length));
    const char* command = nullptr;
    switch (f.data[0]) {
        case 0x01: command = "start"; break;
        case 0x02: command = "stop"; break;
        case 0x80: command = "enter pre-operational"; break;
        case 0x81: command = "reset"; break;
        case 0x82: command = "reset communication of"; break;
        default: return Printf("NMT command 0x%02X for ", static_cast<unsigned>(f.data[0])) + NodeText(f.data[1]);
    }
    return std::string("NMT ") + command + " " + NodeText(f.data[1]);
}

std::string ErrorRegister(uint8_t reg) {
    static const char* kBits[] = {"generic",        "current",  "voltage",          "temperature",
                                  "communication",  "profile",  "reserved",         "manufacturer"};
    std::string bits;
    for (int i = 0; i < 8; ++i)
        if (reg & (1u << i)) bits += (bits.empty() ? "" : ", ") + std::string(kBits[i]);
    return Printf("error register 0x%02X", static_cast<unsigned>(reg)) + (bits.empty() ? "" : " (" + bits + ")");
}

std::string Emcy(const CanFrame& f, uint32_t node) {
    const std::string who = "EMCY of node " + std::to_string(node) + ": ";
    if (f.length < 3) return who + Printf("%u bytes, too short for an emergency", static_cast<unsigned>(f.length));
    const uint16_t code = static_cast<uint16_t>(Le(f, 0, 2));
    std::string out = who + (code == 0 ? std::string("error reset") : DescribeErrorCode(code)) + ", " +
                      ErrorRegister(f.data[2]);
    bool vendor = false;
    for (size_t i = 3; i < f.length && i < 8; ++i) vendor = vendor || f.data[i] != 0;
    if (vendor) {
        out += ", manufacturer's bytes";
        for (size_t i = 3; i < f.length && i < 8; ++i) out += Printf(" %02X", static_cast<unsigned>(f.data[i]));
    }
    return out;
}

std::string Heartbeat(const CanFrame& f, uint32_t node) {
    const std::string who = " of node " + std::to_string(node);
    if (f.length != 1) return "NMT error control" + who + Printf(", %u bytes", static_cast<unsigned>(f.length));
    const uint8_t state = f.data[0] & 0x7F;  // bit 7: the toggle of node guarding
    switch (state) {
        case 0x00: return "boot-up" + who;
        case 0x04: return "heartbeat" + who + ": stopped";
        case 0x05: return "heartbeat" + who + ": operational";
        case 0x7F: return "heartbeat" + who + ": pre-operational";
        default: return "heartbeat" + who + Printf(": state 0x%02X", static_cast<unsigned>(state));
    }
}

std::string Abort(const CanFrame& f) {
    return "abort " + ObjectText(f) + ": " + DescribeError(Printf("0x%08X", Le(f, 4, 4)));
}

// Expedited data: "= 0x0240".
std::string Expedited(const CanFrame& f) {
    const uint8_t c = f.data[0];
    if (!(c & 0x02)) return "";
    const unsigned size = (c & 0x01) ? 4 - ((c >> 2) & 3u) : 4;
    return Printf(" = 0x%0*X", static_cast<int>(2 * size), Le(f, 4, size));
}

std::string SegmentData(const CanFrame& f) {
    const unsigned n = 7 - ((f.data[0] >> 1) & 7u);
    std::string out = Printf("segment of %u bytes", n);
    return (f.data[0] & 0x01) ? out + ", last" : out;
}

std::string SdoRequest(const CanFrame& f, uint32_t node) {
    const std::string who = "SDO to node " + std::to_string(node) + ": ";
    if (f.length != 8) return who + Printf("%u bytes, not a request", static_cast<unsigned>(f.length));
    const uint8_t c = f.data[0];
    switch (c >> 5) {
        case 0: return who + "write " + SegmentData(f);
        case 1: {
            if (c & 0x02) return who + "write " + ObjectText(f) + Expedited(f);
            if (c & 0x01) return who + "write " + ObjectText(f) + Printf(": %u bytes follow", Le(f, 4, 4));
            return who + "write " + ObjectText(f) + " in segments";
        }
        case 2: return who + "read " + ObjectText(f);
        case 3: return who + "read segment";
        case 4: return who + Abort(f);
        case 5: return who + "block read";
        case 6: return who + "block write";
        default: return who + Printf("command 0x%02X", static_cast<unsigned>(c));
    }
}

std::string SdoAnswer(const CanFrame& f, uint32_t node) {
    const std::string who = "SDO from node " + std::to_string(node) + ": ";
    if (f.length != 8) return who + Printf("%u bytes, not an answer", static_cast<unsigned>(f.length));
    const uint8_t c = f.data[0];
    switch (c >> 5) {
        case 0: return who + SegmentData(f);
        case 1: return who + "segment taken";
        case 2: {
            if (c & 0x02) return who + ObjectText(f) + Expedited(f);
            if (c & 0x01) return who + ObjectText(f) + Printf(": %u bytes follow", Le(f, 4, 4));
            return who + ObjectText(f) + " in segments";
        }
        case 3: return who + ObjectText(f) + " written";
        case 4: return who + Abort(f);
        case 5: return who + "block write";
        case 6: return who + "block read";
        default: return who + Printf("command 0x%02X", static_cast<unsigned>(c));
    }
}

// PDO n of a node: TPDO at 0x180 + 0x100 (n - 1), RPDO at 0x200 + 0x100 (n - 1).
std::string Pdo(uint32_t id) {
    const uint32_t node = id & 0x7F;
    const uint32_t base = id - node;
    const bool transmit = (base & 0x80) != 0;
    const uint32_t n = (base - (transmit ? 0x180 : 0x200)) / 0x100 + 1;
    return std::string(transmit ? "TPDO" : "RPDO") + std::to_string(n) + " of node " + std::to_string(node);
}

}  // namespace

std::vector<uint8_t> CanFrame::Bytes() const {
    if (remote) return {};
    return std::vector<uint8_t>(data.begin(), data.begin() + std::min<size_t>(length, data.size()));
}

std::string FrameIdText(const CanFrame& f) {
    return f.extended ? Printf("%08X", static_cast<unsigned>(f.id)) : Printf("%03X", static_cast<unsigned>(f.id));
}

std::string FrameWords(const CanFrame& f) {
    if (f.status) return "a status frame of the adapter";
    if (f.extended) return f.remote ? "extended remote frame" : "extended frame";
    const uint32_t id = f.id;
    const uint32_t node = id & 0x7F;
    if (f.remote) {
        if (id > 0x700 && id <= 0x77F) return "node guarding request to node " + std::to_string(node);
        return "remote frame";
    }
    if (id == 0x000) return Nmt(f);
    if (id == 0x080) return f.length == 0 ? "SYNC" : Printf("SYNC, counter %u", static_cast<unsigned>(f.data[0]));
    if (id > 0x080 && id <= 0x0FF) return Emcy(f, node);
    if (id == 0x100) return "TIME";
    if (id > 0x180 && id < 0x580 && node != 0) return Pdo(id);
    if (id > 0x580 && id <= 0x5FF) return SdoAnswer(f, node);
    if (id > 0x600 && id <= 0x67F) return SdoRequest(f, node);
    if (id > 0x700 && id <= 0x77F) return Heartbeat(f, node);
    if (id == 0x7E4) return "LSS answer";
    if (id == 0x7E5) return "LSS request";
    return "frame";
}

}  // namespace tarvel::tool
