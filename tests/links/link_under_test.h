// The links the shared end-to-end cases run over, each with the simulated
// drives it reaches: one that answers (node 1 at its address) and one that
// is silent (it is served its requests, but its answers are lost).
//
//   serial  two pseudo-terminals natively; under Wine COM ports that the
//           wrapper links to native simulators (TARVEL_TEST_DRIVE_PORT,
//           TARVEL_TEST_SILENT_PORT)
//   pcan,   the simulated vendor libraries on a virtual CAN bus: the hub and
//   cxcan   its drives in this process natively, native processes started
//           by the wrapper under Wine (TARVEL_SIM_CAN_HUB names the hub)
//   ble     the simulated Bluetooth LE stack and the drive as its
//           peripheral, in this process everywhere
//
// Every link becomes the C API's session through the create a host would
// call (the Bluetooth LE link through the internal session installer, as no
// export opens one).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/link_kind.h"

namespace tarvel::sim {
class Drive;
}

namespace tarvel::links {

using Kind = testing::LinkKind;
using testing::NameOf;

class LinkUnderTest {
public:
    virtual ~LinkUnderTest() = default;

    // Each makes a new link the session and returns the create's envelope.
    // The two links are distinct (other port, channel or device), so either
    // may replace the other while it is open.
    virtual std::string OpenAnswering() = 0;
    virtual std::string OpenSilent() = 0;
    // A create of this kind that fails, and the error it fails with.
    virtual std::string OpenFailing() = 0;
    virtual std::string FailingError() const = 0;

    // The node numbers a link cannot address (the frame would carry another
    // node, or another service of the bus), and the error a call to one gives.
    struct NodeRange {
        std::vector<int> outside;
        std::string error;
    };
    virtual NodeRange Nodes() const = 0;

    // The drives' node numbers on their links.
    virtual int AnsweringNode() const { return 1; }
    virtual int SilentNode() const { return 1; }
    // The answering drive's node where it sits on the silent drive's link too.
    virtual std::optional<int> AnsweringNodeBesideSilent() const { return std::nullopt; }

    // Whether a link to the silent drive is still connected, where the test
    // can see it from the drive's side.
    virtual std::optional<bool> SilentDriveConnected() { return std::nullopt; }

    // How long one exchange waits for an answer before giving up.
    virtual std::chrono::milliseconds AnswerWait() const = 0;

    // The answering drive, where it runs in this process; null where it is a
    // process of its own. The calls below are false or empty without it.
    virtual sim::Drive* Direct() = 0;

    // Every transfer opening on `od` is answered with this abort code (0 clears).
    bool SetAbort(uint32_t od, uint32_t code);
    // The answer to the next request is lost.
    bool MissNextAnswer();
    std::optional<int64_t> HeldInt(uint32_t od);
    std::optional<std::string> HeldText(uint32_t od);
    bool HoldText(uint32_t od, const std::string& text);
    // Drops every fault the drive was told to show.
    void ClearFaults();
};

// The link of that kind, set up once for the test program; null when its
// set-up failed.
LinkUnderTest* LinkOf(Kind kind);

}  // namespace tarvel::links
