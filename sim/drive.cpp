#include "drive.h"

#include "objects.h"

namespace tarvel::sim {

Drive::Drive(uint8_t node, Clock clock)
    : node_(node), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    PowerCycleLocked();
}

std::optional<SdoFrame> Drive::HandleSdo(const SdoFrame& request) {
    std::lock_guard lock(mutex_);
    const uint8_t specifier = request[0] >> 5;
    const bool opens_transfer = specifier == 1 || specifier == 2;
    if (opens_transfer) {
        const uint32_t od = Od(static_cast<uint16_t>(request[1] | request[2] << 8), request[3]);
        if (auto it = faults_.aborts.find(od); it != faults_.aborts.end()) {
            server_.Reset();
            return AbortFrame(od, it->second);
        }
    }
    SdoServer::Reply reply = server_.Handle(request, dictionary_);
    if (reply.written) AfterWrite(*reply.written);
    return reply.answer;
}

void Drive::SetFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

Faults Drive::GetFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void Drive::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_ = Faults{};
}

Faults Drive::TakeAnswerFaults() {
    std::lock_guard lock(mutex_);
    Faults now = faults_;
    if (faults_.count > 0 && --faults_.count == 0) faults_.ClearAnswerFaults();
    return now;
}

std::optional<int64_t> Drive::ReadInt(uint32_t od) const {
    std::lock_guard lock(mutex_);
    return dictionary_.Int(od);
}

bool Drive::WriteInt(uint32_t od, int64_t value) {
    std::lock_guard lock(mutex_);
    if (!dictionary_.SetInt(od, value)) return false;
    AfterWrite(od);
    return true;
}

std::optional<std::string> Drive::ReadText(uint32_t od) const {
    std::lock_guard lock(mutex_);
    return dictionary_.Text(od);
}

bool Drive::WriteText(uint32_t od, std::string text) {
    std::lock_guard lock(mutex_);
    if (!dictionary_.SetText(od, std::move(text))) return false;
    AfterWrite(od);
    return true;
}

void Drive::PowerCycle() {
    std::lock_guard lock(mutex_);
    PowerCycleLocked();
}

void Drive::PowerCycleLocked() {
    dictionary_ = PowerOnDictionary();
    server_.Reset();
}

void Drive::AfterWrite(uint32_t) {}

}  // namespace tarvel::sim
