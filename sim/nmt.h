// The NMT slave of the simulated drive (CiA 301 network management): the
// communication state that NMT commands on identifier 0x000 move and that the
// heartbeat (0x700 + node) shows.
//
//   power-on / reset --> Initialising --boot-up message--> Pre-operational
//   Pre-operational <--> Operational <--> Stopped, by start (0x01), stop (0x02)
//   and enter pre-operational (0x80), from every state
//   reset node (0x81), reset communication (0x82): back through Initialising
//
// SDO and EMCY work in pre-operational and operational, PDOs in operational
// only; a stopped node keeps only NMT and its heartbeat. Initialising lasts no
// time in the simulator: the boot-up message goes out and the node is
// pre-operational.
#pragma once

#include <cstdint>

namespace tarvel::sim {

// The values are those of the heartbeat's state byte.
enum class NmtState : uint8_t {
    Initialising = 0x00,
    Stopped = 0x04,
    Operational = 0x05,
    PreOperational = 0x7F,
};

const char* Name(NmtState state);

namespace nmt_command {
inline constexpr uint8_t kStart = 0x01;
inline constexpr uint8_t kStop = 0x02;
inline constexpr uint8_t kEnterPreOperational = 0x80;
inline constexpr uint8_t kResetNode = 0x81;
inline constexpr uint8_t kResetCommunication = 0x82;
}  // namespace nmt_command

// What a reset command asks beside the state change.
enum class NmtReset {
    None,
    Node,           // every object to its power-on value, the application too
    Communication,  // the communication profile's parameters (0x1000..0x1FFF) only
};

struct NmtStep {
    NmtState state;
    NmtReset reset = NmtReset::None;
};

// The state after `command` in `state`; an unknown command changes nothing.
// A reset leads through Initialising to Pre-operational, so its state is Pre-operational.
NmtStep NextNmtState(NmtState state, uint8_t command);

// True when an NMT command for node `target` (0: every node) reaches node `node`.
constexpr bool NmtAddresses(uint8_t target, uint8_t node) { return target == 0 || target == node; }

constexpr bool ServesSdo(NmtState state) {
    return state == NmtState::PreOperational || state == NmtState::Operational;
}
constexpr bool SendsEmergencies(NmtState state) { return ServesSdo(state); }
constexpr bool SendsPdos(NmtState state) { return state == NmtState::Operational; }

}  // namespace tarvel::sim
