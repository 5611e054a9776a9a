// The serial link under test: one port per drive.
#include "links/drives.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::links {

namespace {

using tarvel::testing::C;
using tarvel::testing::Take;

// Opens the serial link under test through the exported create call, once with the answering
// drive's port, once with the silent drive's and once with a port that is expected to be missing.
// The port passed is the only difference between the three, and each returns the create's envelope
// text.
class SerialLink final : public LinkUnderTest {
public:
    explicit SerialLink(SerialDrives drives) : drives_(std::move(drives)) {}
    std::string OpenAnswering() override { return Open(drives_.answering_port); }
    std::string OpenSilent() override { return Open(drives_.silent_port); }
    std::string OpenFailing() override { return Open(drives_.missing_port); }
    std::string FailingError() const override { return "Serial port not found"; }
    // The port's read timeout.
    std::chrono::milliseconds AnswerWait() const override { return std::chrono::milliseconds(300); }
    sim::Drive* Direct() override { return drives_.direct; }

private:
    static std::string Open(const std::string& port) { return Take(create_serial_port(C(port), 115200)); }

    // Kept for the link's whole life, since each open reads its port name from here.
    SerialDrives drives_;
};

}  // namespace

std::unique_ptr<LinkUnderTest> NewSerialLink(SerialDrives drives) {
    return std::make_unique<SerialLink>(std::move(drives));
}

}  // namespace tarvel::links
