// The links under test, set up once for the test program and taken down
// after its last case.
#include <gtest/gtest.h>

#include <array>

#include "drive.h"
#include "links/drives.h"

namespace tarvel::links {

namespace {

// Builds the four links under test before the first case and destroys them after the last, through
// a gtest global environment. One function-local static array holds them, indexed by the enum's
// value, and the lookup lends out pointers into it, which are null before set-up and after
// tear-down. The fault and object helpers go through the link's in-process drive and return false
// or empty when there is none.
std::array<std::unique_ptr<LinkUnderTest>, 4>& links() {
    static std::array<std::unique_ptr<LinkUnderTest>, 4> all;
    return all;
}

size_t IndexOf(Kind kind) { return static_cast<size_t>(kind); }

class Links : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        SerialDrives serial;
        // A failed assertion returns from SetUp at once, so all four slots stay null and LinkOf
        // then returns null for each kind.
        ASSERT_TRUE(StartSerialDrives(serial, error)) << error;
        CanBus bus;
        ASSERT_TRUE(StartCanBus(bus, error)) << error;
        links()[IndexOf(Kind::Serial)] = NewSerialLink(std::move(serial));
        links()[IndexOf(Kind::Pcan)] = NewCanLink(Kind::Pcan, bus);
        links()[IndexOf(Kind::Cxcan)] = NewCanLink(Kind::Cxcan, bus);
        links()[IndexOf(Kind::Ble)] = NewBleLink();
    }
    void TearDown() override {
        for (auto& link : links()) link.reset();
    }
};

// gtest owns the environment and deletes it. The variable exists so that the registration runs
// during static initialisation.
[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new Links);

}  // namespace

LinkUnderTest* LinkOf(Kind kind) { return links()[IndexOf(kind)].get(); }

bool LinkUnderTest::SetAbort(uint32_t od, uint32_t code) {
    sim::Drive* drive = Direct();
    if (!drive) return false;
    // Works on a copy and writes it back whole, so faults set earlier for other objects survive.
    sim::Faults f = drive->GetFaults();
    if (code == 0) {
        f.aborts.erase(od);
    } else {
        f.aborts[od] = code;
    }
    drive->SetFaults(f);
    return true;
}

bool LinkUnderTest::MissNextAnswer() {
    sim::Drive* drive = Direct();
    if (!drive) return false;
    sim::Faults f = drive->GetFaults();
    f.silent = true;
    f.count = 1;
    drive->SetFaults(f);
    return true;
}

std::optional<int64_t> LinkUnderTest::HeldInt(uint32_t od) {
    sim::Drive* drive = Direct();
    return drive ? drive->ReadInt(od) : std::nullopt;
}

std::optional<std::string> LinkUnderTest::HeldText(uint32_t od) {
    sim::Drive* drive = Direct();
    return drive ? drive->ReadText(od) : std::nullopt;
}

bool LinkUnderTest::HoldText(uint32_t od, const std::string& text) {
    sim::Drive* drive = Direct();
    return drive && drive->WriteText(od, text);
}

void LinkUnderTest::ClearFaults() {
    if (sim::Drive* drive = Direct()) drive->ClearFaults();
}

}  // namespace tarvel::links
