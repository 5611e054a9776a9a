// Where the simulated drives of the serial and CAN links run: in this
// process natively (drives_native.cpp), as native processes around the test
// under Wine (drives_external.cpp, set up by the wrapper scripts).
#pragma once

#include <memory>
#include <string>

#include "links/link_under_test.h"

namespace tarvel::links {

struct SerialDrives {
    std::string answering_port;
    std::string silent_port;
    std::string missing_port;       // a name no port has
    sim::Drive* direct = nullptr;   // the answering drive, when in this process
    std::shared_ptr<void> running;  // keeps the simulators up
};
// False with `error` when they cannot be started or found.
bool StartSerialDrives(SerialDrives& drives, std::string& error);

// The bus carries the answering drive as node 1 and the silent one as node 4.
struct CanBus {
    sim::Drive* direct = nullptr;
    std::shared_ptr<void> running;
};
inline constexpr int kCanSilentNode = 4;
bool StartCanBus(CanBus& bus, std::string& error);

// The node byte of the serial framing (RS-232, Bluetooth LE) holds 0 ... 255.
inline const LinkUnderTest::NodeRange kNodeByte{{256, 257, -1}, "node out of range, min 0, max 255"};

std::unique_ptr<LinkUnderTest> NewSerialLink(SerialDrives drives);
std::unique_ptr<LinkUnderTest> NewCanLink(Kind kind, CanBus bus);
std::unique_ptr<LinkUnderTest> NewBleLink();

}  // namespace tarvel::links
