/*
 * Simulates a drive in memory, so code above the link driver can be tested without hardware. A
 * frame passed to a driver's Write goes to ScriptedDrive::Answer, which decodes it, records the
 * transfer and builds the reply; that reply waits in the driver's queue until Receive takes it.
 * Objects, abort codes and the transfer log belong to the drive and are guarded by its mutex,
 * while each driver guards its own queue. A test defines objects first, hands out a driver, then
 * inspects the log.
 */
#include "scripted_drive.h"

#include <deque>
#include <ios>

#include "link/handler/chk.h"
#include "link/types/datatype.h"

namespace tarvel::testing {

namespace {

constexpr uint32_t kNoSuchObject = 0x06020000;

// Frame fields under the RS-232 rule: node, fn, index lo, index hi, sub, d0..d3, checksum.
constexpr size_t kFrameLength = 10;

// The object number packs index and sub-index: 0x606100 goes out as 0x61, 0x60, 0x00, that is
// index low, index high, sub. Data follows low byte first, and the checksum is computed over the
// nine bytes before it.
std::vector<uint8_t> Frame(uint8_t node, uint8_t fn, int64_t od, uint32_t data) {
    std::vector<uint8_t> out{node,
                             fn,
                             static_cast<uint8_t>(od >> 8),
                             static_cast<uint8_t>(od >> 16),
                             static_cast<uint8_t>(od),
                             static_cast<uint8_t>(data),
                             static_cast<uint8_t>(data >> 8),
                             static_cast<uint8_t>(data >> 16),
                             static_cast<uint8_t>(data >> 24)};
    out.push_back(link::handler::getCHK(out));
    return out;
}

// Holds a reference to the drive, so the drive must outlive every driver it hands out.
class Driver : public driver::DriverProto {
public:
    explicit Driver(ScriptedDrive& drive) : drive(drive) {}

    Error Close() override { return {}; }
    Error Drain() override { return {}; }
    driver::DriverRule GetRule() const override { return {true, true}; }
    driver::ReceiveResult Receive(int64_t) override {
        std::lock_guard lock(mu);
        // An empty queue returns at once with no bytes and no error, like a silent line but
        // without waiting for a timeout.
        if (pending.empty()) return {0, {}, {}};
        auto answer = std::move(pending.front());
        pending.pop_front();
        const auto count = static_cast<int64_t>(answer.size());
        return {count, std::move(answer), {}};
    }
    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }
    driver::WriteResult Write(int64_t, std::span<const uint8_t> frame) override {
        // Runs before the queue is locked, so the drive's mutex and this one are never held
        // together.
        auto answer = drive.Answer({frame.begin(), frame.end()});
        std::lock_guard lock(mu);
        pending.push_back(std::move(answer));
        return {static_cast<int64_t>(frame.size()), {}};
    }

private:
    ScriptedDrive& drive;
    std::mutex mu;
    std::deque<std::vector<uint8_t>> pending;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const Transfer& t) {
    os << t.kind << " 0x" << std::hex << std::uppercase << t.od << std::dec;
    if (t.kind == 'W') os << " <- " << t.value;
    return os;
}

void ScriptedDrive::Set(int64_t od, const std::string& type, int64_t value) {
    std::lock_guard lock(mu);
    objects[od] = {type, value};
}

void ScriptedDrive::SetValue(int64_t od, int64_t value) {
    std::lock_guard lock(mu);
    // Throws std::out_of_range if Set has not defined the object.
    objects.at(od).value = value;
}

void ScriptedDrive::Abort(int64_t od, uint32_t code) {
    std::lock_guard lock(mu);
    aborts[od] = code;
}

int64_t ScriptedDrive::Value(int64_t od) const {
    std::lock_guard lock(mu);
    auto it = objects.find(od);
    // An undefined object reads as 0, the same as one that holds 0.
    return it == objects.end() ? 0 : it->second.value;
}

std::vector<Transfer> ScriptedDrive::Transfers() const {
    std::lock_guard lock(mu);
    return transfers;
}

std::vector<Transfer> ScriptedDrive::Writes() const {
    std::vector<Transfer> out;
    // Transfers() locks and returns a copy; locking here as well would deadlock, as the mutex is
    // not recursive.
    for (const Transfer& t : Transfers()) {
        if (t.kind == 'W') out.push_back(t);
    }
    return out;
}

std::unique_ptr<driver::DriverProto> ScriptedDrive::NewDriver() { return std::make_unique<Driver>(*this); }

std::vector<uint8_t> ScriptedDrive::Answer(const std::vector<uint8_t>& request) {
    // A frame of the wrong length gets an empty answer and leaves no trace in the log.
    if (request.size() != kFrameLength) return {};
    const uint8_t node = request[0];
    const uint8_t fn = request[1];
    const int64_t od = (int64_t{request[3]} << 16) | (int64_t{request[2]} << 8) | request[4];
    const uint32_t data = uint32_t{request[5]} | (uint32_t{request[6]} << 8) | (uint32_t{request[7]} << 16) |
                          (uint32_t{request[8]} << 24);

    std::lock_guard lock(mu);
    const bool is_read = fn == 0x40;
    auto it = objects.find(od);
    int64_t written = 0;
    if (!is_read && it != objects.end()) {
        link::types::DataType type(it->second.type);
        const uint8_t bytes[4] = {request[5], request[6], request[7], request[8]};
        auto decoded = type.ToInt(std::span<const uint8_t>(bytes, static_cast<size_t>(type.Size())));
        written = decoded ? *decoded : 0;
    } else if (!is_read) {
        // Without a known type the data counts as signed 32-bit, so 0xFFFFFFFF is logged as -1.
        written = static_cast<int32_t>(data);
    }
    // Logged before the abort checks, so refused transfers appear in the log too.
    transfers.push_back({is_read ? 'R' : 'W', od, written});

    // A scripted abort wins over everything else, and an aborted write leaves the stored value
    // unchanged.
    if (auto a = aborts.find(od); a != aborts.end()) return Frame(node, 0x80, od, a->second);
    if (it == objects.end()) return Frame(node, 0x80, od, kNoSuchObject);
    if (!is_read) {
        it->second.value = written;
        return Frame(node, 0x60, od, 0);
    }
    const int size = link::types::DataType(it->second.type).Size();
    const bool one_byte =
        it->second.type == link::types::DataType::kInteger8 || it->second.type == link::types::DataType::kUnsigned8;
    // The reply code tells the reader the data width: 0x43 for four bytes, 0x4F for the two 8-bit
    // types, 0x4B otherwise.
    const uint8_t code = size == 4 ? 0x43 : (one_byte ? 0x4F : 0x4B);
    return Frame(node, code, od, static_cast<uint32_t>(it->second.value));
}

}  // namespace tarvel::testing
