// One simulated drive: its object dictionary, its SDO server and the faults it
// is told to show. Transport-independent: the pty transport (through
// SerialFraming), a CAN transport and a Bluetooth LE peripheral all hand it the
// 8-byte SDO message and send back what it answers.
//
// Thread-safe: every member may be called from any thread; requests are served
// one at a time, like the drive's single SDO server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "faults.h"
#include "object_dictionary.h"
#include "sdo_server.h"

namespace tarvel::sim {

class Drive {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The drive's time source; tests may pass a manual clock.
    using Clock = std::function<TimePoint()>;

    explicit Drive(uint8_t node = 1, Clock clock = {});

    uint8_t Node() const { return node_; }

    // Serves one SDO request. No answer for a client abort, nor while the drive
    // is down (restarting).
    std::optional<SdoFrame> HandleSdo(const SdoFrame& request);

    void SetFaults(Faults faults);
    Faults GetFaults() const;
    void ClearFaults();
    // The faults for one answer about to be sent; counts it against Faults::count.
    Faults TakeAnswerFaults();

    // Direct access for tests and tools: no access rights, no protocol, but the
    // drive reacts to a written value as to one written over the link.
    std::optional<int64_t> ReadInt(uint32_t od) const;
    bool WriteInt(uint32_t od, int64_t value);
    std::optional<std::string> ReadText(uint32_t od) const;
    bool WriteText(uint32_t od, std::string text);

    // Back to the power-on dictionary, as after switching the drive off and on.
    // Faults stay: they belong to the test, not to the drive.
    void PowerCycle();

private:
    void PowerCycleLocked();
    void AfterWrite(uint32_t od);

    const uint8_t node_;
    const Clock clock_;
    mutable std::mutex mutex_;
    ObjectDictionary dictionary_;
    SdoServer server_;
    Faults faults_;
};

}  // namespace tarvel::sim
