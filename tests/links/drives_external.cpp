// The serial and CAN links' drives under Wine: native simulator processes
// that the wrapper scripts start around the test, named in the environment
// (the serial drives' COM ports, the hub's address). The test cannot reach
// into them, so they have no direct access.
#include <cstdlib>

#include "links/drives.h"

namespace tarvel::links {

namespace {
std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

bool StartSerialDrives(SerialDrives& drives, std::string& error) {
    drives.answering_port = FromEnvironment("TARVEL_TEST_DRIVE_PORT");
    drives.silent_port = FromEnvironment("TARVEL_TEST_SILENT_PORT");
    drives.missing_port = "COM99";
    if (drives.answering_port.empty() || drives.silent_port.empty()) {
        error = "TARVEL_TEST_DRIVE_PORT and TARVEL_TEST_SILENT_PORT name no COM ports";
        return false;
    }
    return true;
}

bool StartCanBus(CanBus&, std::string& error) {
    if (!FromEnvironment("TARVEL_SIM_CAN_HUB").empty()) return true;
    error = "TARVEL_SIM_CAN_HUB names no hub";
    return false;
}

}  // namespace tarvel::links
