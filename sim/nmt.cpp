#include "nmt.h"

namespace tarvel::sim {

const char* Name(NmtState state) {
    switch (state) {
        case NmtState::Initialising: return "initialising";
        case NmtState::Stopped: return "stopped";
        case NmtState::Operational: return "operational";
        case NmtState::PreOperational: return "pre-operational";
    }
    return "?";
}

NmtStep NextNmtState(NmtState state, uint8_t command) {
    switch (command) {
        case nmt_command::kStart: return {NmtState::Operational};
        case nmt_command::kStop: return {NmtState::Stopped};
        case nmt_command::kEnterPreOperational: return {NmtState::PreOperational};
        case nmt_command::kResetNode: return {NmtState::PreOperational, NmtReset::Node};
        case nmt_command::kResetCommunication: return {NmtState::PreOperational, NmtReset::Communication};
        default: return {state};
    }
}

}  // namespace tarvel::sim
