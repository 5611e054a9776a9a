// The virtual CAN bus the end-to-end tests talk over, and the drives on it.
//
// Natively the hub and the simulated drives run in the test process, which
// names the hub to the simulated vendor libraries (TARVEL_SIM_CAN_HUB). Under
// Wine hub and drives are native processes started by the test's wrapper
// script (with_can_bus.sh), which sets the variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvel::can_e2e {

// The drives on the bus, each with its own node number:
inline constexpr int kNode = 1;         // answers as a drive does
inline constexpr int kForeignNode = 2;  // sends a frame with identifier 0x181 before each answer
inline constexpr int kShortNode = 3;    // answers with a data length of 4
inline constexpr int kSilentNode = 4;   // serves requests, but its answers are lost
// The node whose heartbeats and PDOs a test puts on the bus (canbus/traffic.h);
// no drive answers for it.
inline constexpr int kTrafficNode = 5;

// "127.0.0.1:PORT".
std::string HubAddress();

// How many participants the hub knows, once that count has stayed at
// `expected` or the wait is over; absent where the hub runs in another
// process (under Wine).
std::optional<size_t> HubParticipantsSettlingAt(size_t expected);

}  // namespace tarvel::can_e2e
