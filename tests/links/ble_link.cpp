// The Bluetooth LE link under test: two drives as peripherals of the
// simulated stack, each at an address of its own.
#include "api/call_frame.h"
#include "api/session.h"
#include "ble/peripheral.h"
#include "drive.h"
#include "link/client.h"
#include "links/drives.h"
#include "platform/sim/ble_sim.h"
#include "support/envelopes.h"

namespace tarvel::links {

namespace {

using tarvel::testing::Take;

constexpr uint64_t kSilentAddress = 0x0123456789C0;

class BleLink final : public LinkUnderTest {
public:
    BleLink()
        : answering_peripheral_(answering_, platform::sim::ProcessPlatform()),
          silent_peripheral_(silent_, platform::sim::ProcessPlatform(), SilentOptions()) {
        sim::Faults mute;
        mute.silent = true;
        silent_.SetFaults(mute);
    }
    std::string OpenAnswering() override { return Open("01:23:45:67:89:AB"); }
    std::string OpenSilent() override { return Open("01:23:45:67:89:C0"); }
    // Addresses are taken in capitals only.
    std::string OpenFailing() override { return Open("01:23:45:67:89:ab"); }
    std::string FailingError() const override { return "bluetooth: failed to parse MAC address"; }
    // The driver waits this long for a notified answer whatever the read timeout.
    std::chrono::milliseconds AnswerWait() const override { return std::chrono::milliseconds(2000); }
    NodeRange Nodes() const override { return kNodeByte; }
    sim::Drive* Direct() override { return &answering_; }
    std::optional<bool> SilentDriveConnected() override {
        // A link closes on the stack's threads; what is under way ends first.
        if (!platform::sim::ProcessPlatform().WaitIdle(std::chrono::seconds(5))) return true;
        return silent_peripheral_.Peripheral().Connected();
    }

private:
    static sim::ble::PeripheralOptions SilentOptions() {
        sim::ble::PeripheralOptions options;
        options.address = kSilentAddress;
        return options;
    }
    // In the frame a create export runs in.
    static std::string Open(const std::string& address) {
        return Take(api::Call({}, api::NoChecks, [&](api::Client*, std::monostate&) {
            return api::Completed(
                api::InstallSession(link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{address}}),
                                    api::NodeField::kNodeByte));
        }));
    }

    sim::Drive answering_{1};
    sim::Drive silent_{1};
    sim::ble::DrivePeripheral answering_peripheral_;
    sim::ble::DrivePeripheral silent_peripheral_;
};

}  // namespace

std::unique_ptr<LinkUnderTest> NewBleLink() { return std::make_unique<BleLink>(); }

}  // namespace tarvel::links
