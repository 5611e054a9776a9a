// --sim[=BUS]: the drive simulator, started by the tool, on a pseudo-terminal
// (serial) or on a virtual CAN bus through the simulated PCAN-USB or cxcan
// adapter of the demo build. It simulates the drive at --node, or the
// drives --nodes lists; --fault CODE starts them in Fault, and with --eds
// FILE they are the drive the file describes.
#include "links/ble_link.h"
#include "links/can_link.h"
#include "links/link_kinds.h"
#include "progress.h"
#include "sim_process.h"
#include "tarvel/tarvel.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

enum class Bus { Serial, Pcan, Cxcan, Ble, Unknown };

// What --sim=can and --sim=cxcan open: the simulated adapters serve any bus
// name and bit rate the library accepts, so the first channel at 500 kbit/s.
constexpr const char* kSimPcanBus = "USB0";
constexpr const char* kSimCxcanPort = "CAN1";
constexpr const char* kSimRate = "500K";
constexpr const char* kHubAddressPrefix = "127.0.0.1:";

// Where the bus is and how python-can's tools join it, so that its frames
// can be watched while the tool runs.
void AnnounceSimBus(const LinkChoice& choice, const std::string& hub) {
    if (choice.quiet) return;
    PrintLine(std::string(kToolName) + ": the virtual CAN bus is at " + hub +
              "; python-can joins it (with the tarvel Python package installed): python3 -m can.logger -i tarvel -c " +
              hub);
}

Bus BusOf(const std::string& value) {
    if (value.empty() || value == "serial") return Bus::Serial;
    if (value == "can") return Bus::Pcan;
    if (value == "cxcan") return Bus::Cxcan;
    if (value == "ble") return Bus::Ble;
    return Bus::Unknown;
}

std::string Check(const LinkChoice& choice) {
    const Bus bus = BusOf(choice.value);
    if (bus == Bus::Unknown)
        return "--sim=" + choice.value + " is not known: give --sim, --sim=serial, --sim=can, --sim=cxcan or --sim=ble";
    if (bus == Bus::Ble && !kDemoBuild)
        return "--sim=ble needs the simulated Bluetooth LE stack of the demo build: run tarvel-demo instead";
    if (bus == Bus::Ble && (SimulatedNodes(choice).size() > 1 || !choice.sim_fault.empty() || !choice.sim_eds.empty()))
        return "--sim=ble simulates one built-in drive, without --fault or --eds";
    if (bus != Bus::Serial && !kDemoBuild)
        return "--sim=" + choice.value + " needs the simulated CAN adapters of the demo build: run tarvel-demo instead";
    if (bus == Bus::Serial) {
        if (const char* why = SerialSimUnavailable()) return why;
    }
    return {};
}

// The simulator's options for the drives: --nodes and --fault.
std::vector<std::string> DriveOptions(const LinkChoice& choice) {
    std::string nodes;
    for (int n : SimulatedNodes(choice))
        nodes += (nodes.empty() ? "" : ",") + std::to_string(n);
    std::vector<std::string> options = {"--nodes", nodes};
    if (!choice.sim_fault.empty()) options.insert(options.end(), {"--fault", choice.sim_fault});
    if (!choice.sim_eds.empty()) options.insert(options.end(), {"--eds", choice.sim_eds});
    return options;
}

bool Start(Link& link, const std::vector<std::string>& options, std::string& address, std::string& error) {
    SimStart started = StartSimProcess(options);
    if (!started.process) {
        error = started.error;
        return false;
    }
    address = link.Keep(std::move(started.process)).Address();
    return true;
}

Envelope OpenBle(const LinkChoice& choice, Link& link) {
    std::string address, error;
    std::shared_ptr<void> sim = StartSimBle(SimulatedNodes(choice).front(), address, error);
    if (!sim) return ToolFailure(error);
    link.Keep(std::move(sim));
    link.Describe("the simulated Bluetooth LE drive " + address);
    return OpenBleLink(address, 0);
}

Envelope OpenSerial(std::vector<std::string> drive, Link& link) {
    std::string address, error;
    drive.insert(drive.begin(), "--serial");
    if (!Start(link, drive, address, error)) return ToolFailure(error);
    if (address.empty() || address[0] != '/') return ToolFailure("unexpected output of the drive simulator: " + address);
    link.Describe("the simulator's serial port " + address);
    return TakeResult(create_serial_port(address.data(), 0));
}

// A hub of the virtual CAN bus, the drive on it, and the library's CAN link
// through the simulated adapter.
Envelope OpenCan(const LinkChoice& choice, Bus bus, std::vector<std::string> drive, Link& link) {
    std::string hub, address, error;
    if (!Start(link, {"--can-hub", "0"}, hub, error)) return ToolFailure(error);
    if (hub.rfind(kHubAddressPrefix, 0) != 0)
        return ToolFailure("unexpected output of the drive simulator's hub: " + hub);
    drive.insert(drive.begin(), {"--can", hub});
    if (!Start(link, drive, address, error)) return ToolFailure(error);
    if (!SetSimCanHub(hub, error)) return ToolFailure(error);
    const CanKind kind = bus == Bus::Pcan ? CanKind::Pcan : CanKind::Cxcan;
    const char* port = bus == Bus::Pcan ? kSimPcanBus : kSimCxcanPort;
    link.Describe("the simulated " + CanLinkText(kind, port, kSimRate) + " on the virtual CAN bus " + hub);
    AnnounceSimBus(choice, hub);
    return OpenCanLink(kind, port, kSimRate);
}

std::string Channel(const LinkChoice& choice) {
    const Bus bus = BusOf(choice.value);
    return bus == Bus::Pcan ? kSimPcanBus : bus == Bus::Cxcan ? kSimCxcanPort : "";
}

Envelope Open(const LinkChoice& choice, Link& link) {
    const Bus bus = BusOf(choice.value);
    if (bus == Bus::Ble) return OpenBle(choice, link);
    if (bus == Bus::Serial) return OpenSerial(DriveOptions(choice), link);
    return OpenCan(choice, bus, DriveOptions(choice), link);
}

}  // namespace

const LinkKind kSimLink{
    .option = "--sim",
    .help = "  --sim, --sim=serial        the built-in drive simulator on a pseudo-terminal\n"
            "  --sim=can                  the drive simulator on a virtual CAN bus, through\n"
            "                             the simulated PCAN-USB adapter (USB0, 500K)\n"
            "  --sim=cxcan                the same through the simulated cxcan adapter\n"
            "                             (CAN1, 500K)\n"
            "  --sim=ble                  the drive simulator as a Bluetooth LE peripheral on\n"
            "                             the simulated stack (tarvel-demo)\n"
            "    --nodes A,B,...          with --sim: simulate the drives with these node\n"
            "                             numbers (default: those --node names, or 1)\n"
            "    --fault CODE             with --sim: the simulated drives start in Fault\n"
            "                             with error code CODE (such as 0x2310)\n",
    .simulated = true,
    .check = Check,
    .open = Open,
    .can_channel = Channel,
};

}  // namespace tarvel::tool
