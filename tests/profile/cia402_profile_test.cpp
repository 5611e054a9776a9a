#include <gtest/gtest.h>

#include "cia402.h"
#include "profile/cia402.h"

namespace tarvel::cia402 {
namespace {

// What the simulated drive shows in a state reads back as that state, with
// the bits beside it (voltage enabled, remote, target reached) set or not.
TEST(Cia402Profile, TheSimulatorsStatuswordsReadBackAsTheirStates) {
    for (const StateRow& row : kStates) {
        if (row.state == State::NotReadyToSwitchOn) continue;  // the simulator starts ready
        const uint16_t shown = sim::StatusBits(row.state);
        EXPECT_EQ(StateOf(shown), row.state) << row.name;
        EXPECT_EQ(StateOf(shown | kTargetReached), row.state) << row.name;
        EXPECT_EQ(StateOf(static_cast<uint16_t>(shown & ~kRemote)), row.state) << row.name;
    }
    EXPECT_EQ(StateOf(0x0000), State::NotReadyToSwitchOn);
    EXPECT_EQ(StateOf(0x0001), std::nullopt);  // ready to switch on without quick stop: no state
    EXPECT_EQ(StateOf(0x0027 & ~0x0020), State::QuickStopActive);
}

// The word a host writes for a command is read as that command, whatever
// came before it (but for fault reset, which needs bit 7 to rise).
TEST(Cia402Profile, EachCommandsWordIsThatCommand) {
    for (const CommandRow& row : kCommands) {
        EXPECT_EQ(CommandOf(row.word, 0x00), row.command) << row.name;
        if (row.command != Command::FaultReset) {
            EXPECT_EQ(CommandOf(row.word, 0x80), row.command) << row.name;
        }
    }
    EXPECT_EQ(CommandOf(0x80, 0x80), std::nullopt);
    EXPECT_EQ(CommandOf(0x0F | kHalt, 0x0F), Command::EnableOperation);  // halt is no state command
}

TEST(Cia402Profile, TheEnableWalkAndBack) {
    State s = State::SwitchOnDisabled;
    for (const auto& [command, to] : {std::pair{Command::Shutdown, State::ReadyToSwitchOn},
                                      std::pair{Command::SwitchOn, State::SwitchedOn},
                                      std::pair{Command::EnableOperation, State::OperationEnabled},
                                      std::pair{Command::QuickStop, State::QuickStopActive},
                                      std::pair{Command::DisableVoltage, State::SwitchOnDisabled}}) {
        s = Next(s, command);
        EXPECT_EQ(s, to) << RowOf(command).name;
    }
    // A command without a transition from the state leaves it there.
    EXPECT_EQ(Next(State::Fault, Command::EnableOperation), State::Fault);
    EXPECT_EQ(Next(State::FaultReactionActive, Command::FaultReset), State::FaultReactionActive);
}

}  // namespace
}  // namespace tarvel::cia402
