// The power state machine of a CiA 402 drive, as data: the states and the
// statusword bits that show them, the controlword commands and the bits that
// make them, and the transitions the commands cause. The simulated drive runs
// it (sim/cia402.h); the tool names the states it reads and writes the
// commands (tools/drive_state.h).
//
//   Switch on disabled --shutdown--> Ready to switch on --switch on-->
//   Switched on --enable operation--> Operation enabled
//
// Two transitions are the drive's own and take no command: Not ready to
// switch on passes into Switch on disabled once the drive has started, and
// Fault reaction active into Fault once the reaction is over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvel::cia402 {

enum class State {
    NotReadyToSwitchOn,
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    FaultReactionActive,
    Fault,
};

// A state shows in statusword bits 0-3 and 5-6: (statusword & mask) == value.
// Bit 4 (voltage enabled) and the bits above 6 are not part of it.
struct StateRow {
    State state;
    const char* name;
    uint16_t mask;
    uint16_t value;
};

// In the order of State.
inline constexpr StateRow kStates[] = {
    {State::NotReadyToSwitchOn, "not ready to switch on", 0x4F, 0x00},
    {State::SwitchOnDisabled, "switch on disabled", 0x4F, 0x40},
    {State::ReadyToSwitchOn, "ready to switch on", 0x6F, 0x21},
    {State::SwitchedOn, "switched on", 0x6F, 0x23},
    {State::OperationEnabled, "operation enabled", 0x6F, 0x27},
    {State::QuickStopActive, "quick stop active", 0x6F, 0x07},
    {State::FaultReactionActive, "fault reaction active", 0x4F, 0x0F},
    {State::Fault, "fault", 0x4F, 0x08},
};

enum class Command {
    FaultReset,
    DisableVoltage,
    QuickStop,
    Shutdown,
    SwitchOn,  // in Operation enabled the same bits are "disable operation"
    EnableOperation,
};

// A command is in the controlword when (controlword & mask) == value; `word`
// is the controlword a host writes for it. Fault reset acts on the rising
// edge of bit 7, and while bit 7 is set no other command is taken.
struct CommandRow {
    Command command;
    const char* name;
    uint16_t mask;
    uint16_t value;
    uint16_t word;
};

// In the order of Command, which is also the order in which they are told apart.
inline constexpr CommandRow kCommands[] = {
    {Command::FaultReset, "fault reset", 0x80, 0x80, 0x80},
    {Command::DisableVoltage, "disable voltage", 0x82, 0x00, 0x00},
    {Command::QuickStop, "quick stop", 0x86, 0x02, 0x02},
    {Command::Shutdown, "shutdown", 0x87, 0x06, 0x06},
    {Command::SwitchOn, "switch on", 0x8F, 0x07, 0x07},
    {Command::EnableOperation, "enable operation", 0x8F, 0x0F, 0x0F},
};

struct Transition {
    State from;
    Command command;
    State to;
};

// Every transition a command causes; any other command leaves the state as it is.
inline constexpr Transition kTransitions[] = {
    {State::SwitchOnDisabled, Command::Shutdown, State::ReadyToSwitchOn},
    {State::ReadyToSwitchOn, Command::SwitchOn, State::SwitchedOn},
    {State::ReadyToSwitchOn, Command::EnableOperation, State::OperationEnabled},
    {State::ReadyToSwitchOn, Command::DisableVoltage, State::SwitchOnDisabled},
    {State::ReadyToSwitchOn, Command::QuickStop, State::SwitchOnDisabled},
    {State::SwitchedOn, Command::EnableOperation, State::OperationEnabled},
    {State::SwitchedOn, Command::Shutdown, State::ReadyToSwitchOn},
    {State::SwitchedOn, Command::DisableVoltage, State::SwitchOnDisabled},
    {State::SwitchedOn, Command::QuickStop, State::SwitchOnDisabled},
    {State::OperationEnabled, Command::SwitchOn, State::SwitchedOn},
    {State::OperationEnabled, Command::Shutdown, State::ReadyToSwitchOn},
    {State::OperationEnabled, Command::DisableVoltage, State::SwitchOnDisabled},
    {State::OperationEnabled, Command::QuickStop, State::QuickStopActive},
    {State::QuickStopActive, Command::EnableOperation, State::OperationEnabled},
    {State::QuickStopActive, Command::DisableVoltage, State::SwitchOnDisabled},
    {State::Fault, Command::FaultReset, State::SwitchOnDisabled},
};

// Statusword bits beside the state.
inline constexpr uint16_t kVoltageEnabled = 1u << 4;
inline constexpr uint16_t kRemote = 1u << 9;
inline constexpr uint16_t kTargetReached = 1u << 10;
// Controlword bit 8: the drive brakes with its profile deceleration and holds.
inline constexpr uint16_t kHalt = 1u << 8;

constexpr const StateRow& RowOf(State state) { return kStates[static_cast<size_t>(state)]; }
constexpr const CommandRow& RowOf(Command command) { return kCommands[static_cast<size_t>(command)]; }

constexpr const char* Name(State state) { return RowOf(state).name; }
// The state bits of a statusword that shows `state`.
constexpr uint16_t StateBits(State state) { return RowOf(state).value; }
// The controlword that gives `command`.
constexpr uint16_t Word(Command command) { return RowOf(command).word; }

// The state a statusword shows; none for a pattern that is no state.
constexpr std::optional<State> StateOf(uint16_t statusword) {
    for (const StateRow& row : kStates)
        if ((statusword & row.mask) == row.value) return row.state;
    return std::nullopt;
}

// The command written when `controlword` follows `previous`; none while bit 7
// stays set.
constexpr std::optional<Command> CommandOf(uint16_t controlword, uint16_t previous) {
    for (const CommandRow& row : kCommands) {
        if ((controlword & row.mask) != row.value) continue;
        if (row.command == Command::FaultReset && (previous & 0x80) != 0) return std::nullopt;
        return row.command;
    }
    return std::nullopt;
}

// The state `command` leads to from `state`.
constexpr State Next(State state, Command command) {
    for (const Transition& t : kTransitions)
        if (t.from == state && t.command == command) return t.to;
    return state;
}

namespace detail {
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i)
        if (static_cast<size_t>(kStates[i].state) != i) return false;
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
        if (static_cast<size_t>(kCommands[i].command) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "kStates and kCommands are indexed by their enum");
}  // namespace detail

}  // namespace tarvel::cia402
