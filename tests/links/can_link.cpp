// The PCAN and cxcan links under test: both over the same bus, each with
// two channels so that one link can replace the other while it is open.
#include "links/drives.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::links {

namespace {

using tarvel::testing::C;
using tarvel::testing::Take;

class CanLink final : public LinkUnderTest {
public:
    CanLink(Kind kind, CanBus bus) : pcan_(kind == Kind::Pcan), bus_(std::move(bus)) {}
    std::string OpenAnswering() override { return Open(pcan_ ? "USB0" : "CAN1", "500K"); }
    std::string OpenSilent() override { return Open(pcan_ ? "USB1" : "CAN2", "250K"); }
    std::string OpenFailing() override { return Open(pcan_ ? "USB0" : "CAN1", "9K"); }
    std::string FailingError() const override { return "invalid rate: 9K"; }
    int SilentNode() const override { return kCanSilentNode; }
    std::optional<int> AnsweringNodeBesideSilent() const override { return AnsweringNode(); }
    // The answer deadline of one CAN exchange.
    std::chrono::milliseconds AnswerWait() const override { return std::chrono::milliseconds(300); }
    sim::Drive* Direct() override { return bus_.direct; }

private:
    std::string Open(const std::string& channel, const std::string& rate) {
        return Take(pcan_ ? create_pcan_port(C(channel), C(rate)) : create_cxcan_port(C(channel), C(rate)));
    }

    const bool pcan_;
    CanBus bus_;
};

}  // namespace

std::unique_ptr<LinkUnderTest> NewCanLink(Kind kind, CanBus bus) { return std::make_unique<CanLink>(kind, std::move(bus)); }

}  // namespace tarvel::links
