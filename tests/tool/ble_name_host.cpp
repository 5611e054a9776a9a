// The demo tool with simulated drives that advertise the given names on the
// simulated Bluetooth LE stack of its own process, one peripheral each
// (addresses 01:23:45:67:89:AB, ...:AC, ...), for tests of what the tool
// prints about what it sees and of how it ends its waits:
//   tool_ble_name_host [--connect-hangs] NAME... -- TOOL-ARGUMENTS...
// --connect-hangs: the stack never completes a device lookup (a connect
// that would take until the library's limit of 60 s).
#include <memory>
#include <string>
#include <vector>

#include "ble/peripheral.h"
#include "drive.h"
#include "runner.h"

int main(int argc, char** argv) {
    using namespace tarvel;
    int i = 1;
    std::vector<std::string> names;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == "--connect-hangs") {
            platform::sim::SimFault hang;
            hang.never_completes = true;
            platform::sim::ProcessPlatform().SetFault(platform::sim::SimCall::FromBluetoothAddress, hang);
            continue;
        }
        names.push_back(argv[i]);
    }
    if (i == argc) return 2;
    std::vector<std::unique_ptr<sim::Drive>> drives;
    std::vector<std::unique_ptr<sim::ble::DrivePeripheral>> peripherals;
    for (size_t k = 0; k < names.size(); ++k) {
        sim::ble::PeripheralOptions options;
        options.address += k;
        options.local_name = names[k];
        drives.push_back(std::make_unique<sim::Drive>());
        peripherals.push_back(
            std::make_unique<sim::ble::DrivePeripheral>(*drives.back(), platform::sim::ProcessPlatform(), options));
    }
    const int status = tool::RunTool(std::vector<std::string>(argv + i + 1, argv + argc));
    peripherals.clear();  // before the drives they serve
    return status;
}
