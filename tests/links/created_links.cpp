// The links an export opens: serial, one port per drive; PCAN and cxcan,
// both over the same bus, each with two channels so that one link can
// replace the other while it is open (at one rate: a running cxcan adapter
// refuses another).
#include "links/drives.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::links {

namespace {

using tarvel::testing::C;
using tarvel::testing::Take;

class SerialLink final : public LinkUnderTest {
public:
    explicit SerialLink(SerialDrives drives) : drives_(std::move(drives)) {}
    std::string OpenAnswering() override { return Open(drives_.answering_port); }
    std::string OpenSilent() override { return Open(drives_.silent_port); }
    std::string OpenFailing() override { return Open(drives_.missing_port); }
    std::string FailingError() const override { return "Serial port not found"; }
    // The port's read timeout.
    std::chrono::milliseconds AnswerWait() const override { return std::chrono::milliseconds(300); }
    NodeRange Nodes() const override { return kNodeByte; }
    sim::Drive* Direct() override { return drives_.direct; }

private:
    static std::string Open(const std::string& port) { return Take(create_serial_port(C(port), 115200)); }

    SerialDrives drives_;
};

class CanLink final : public LinkUnderTest {
public:
    CanLink(Kind kind, CanBus bus) : pcan_(kind == Kind::Pcan), bus_(std::move(bus)) {}
    std::string OpenAnswering() override { return Open(pcan_ ? "USB0" : "CAN1", "500K"); }
    std::string OpenSilent() override { return Open(pcan_ ? "USB1" : "CAN2", "500K"); }
    std::string OpenFailing() override { return Open(pcan_ ? "USB0" : "CAN1", "9K"); }
    std::string FailingError() const override { return "invalid rate: 9K"; }
    int SilentNode() const override { return kCanSilentNode; }
    std::optional<int> AnsweringNodeBesideSilent() const override { return AnsweringNode(); }
    // The answer deadline of one CAN exchange.
    std::chrono::milliseconds AnswerWait() const override { return std::chrono::milliseconds(300); }
    // Outside 1 ... 127 the identifier 0x600 + node lands on NMT, SYNC,
    // heartbeats or LSS.
    NodeRange Nodes() const override { return {{0, 128, -1536, -1408, 257, 485}, "node out of range, min 1, max 127"}; }
    sim::Drive* Direct() override { return bus_.direct; }

private:
    std::string Open(const std::string& channel, const std::string& rate) {
        return Take(pcan_ ? create_pcan_port(C(channel), C(rate)) : create_cxcan_port(C(channel), C(rate)));
    }

    const bool pcan_;
    CanBus bus_;
};

}  // namespace

std::unique_ptr<LinkUnderTest> NewSerialLink(SerialDrives drives) {
    return std::make_unique<SerialLink>(std::move(drives));
}

std::unique_ptr<LinkUnderTest> NewCanLink(Kind kind, CanBus bus) {
    return std::make_unique<CanLink>(kind, std::move(bus));
}

}  // namespace tarvel::links
