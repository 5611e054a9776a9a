"""The power state machine of a CiA 402 drive: the states as the statusword
shows them, with the names python-canopen uses, and the controlword command
that leads from one state toward another."""
from __future__ import annotations

from typing import Optional

from .errors import ArgumentError, ArgumentTypeError, DriveFaultError

NOT_READY_TO_SWITCH_ON = "NOT READY TO SWITCH ON"
SWITCH_ON_DISABLED = "SWITCH ON DISABLED"
READY_TO_SWITCH_ON = "READY TO SWITCH ON"
SWITCHED_ON = "SWITCHED ON"
OPERATION_ENABLED = "OPERATION ENABLED"
QUICK_STOP_ACTIVE = "QUICK STOP ACTIVE"
FAULT_REACTION_ACTIVE = "FAULT REACTION ACTIVE"
FAULT = "FAULT"
#: A statusword that matches no state of the table.
UNKNOWN = "UNKNOWN"

#: (mask, value, state): the statusword table of CiA 402, bits 0-3, 5 and 6.
STATUSWORD_STATES = (
    (0x4F, 0x00, NOT_READY_TO_SWITCH_ON),
    (0x4F, 0x40, SWITCH_ON_DISABLED),
    (0x6F, 0x21, READY_TO_SWITCH_ON),
    (0x6F, 0x23, SWITCHED_ON),
    (0x6F, 0x27, OPERATION_ENABLED),
    (0x6F, 0x07, QUICK_STOP_ACTIVE),
    (0x4F, 0x0F, FAULT_REACTION_ACTIVE),
    (0x4F, 0x08, FAULT),
)

# Controlword commands.
DISABLE_VOLTAGE = 0x00
QUICK_STOP = 0x02
SHUTDOWN = 0x06
SWITCH_ON = 0x07
ENABLE_OPERATION = 0x0F
FAULT_RESET = 0x80
#: Controlword bit 8: halt. The drive brakes with its profile deceleration
#: and holds while it is set.
HALT = 0x0100

#: Statusword bit 10: target reached.
TARGET_REACHED = 0x0400

# target -> {state: the command that leads from it one step toward target}.
_STEPS: dict[str, dict[str, int]] = {
    OPERATION_ENABLED: {SWITCH_ON_DISABLED: SHUTDOWN, READY_TO_SWITCH_ON: SWITCH_ON,
                        SWITCHED_ON: ENABLE_OPERATION, QUICK_STOP_ACTIVE: ENABLE_OPERATION},
    SWITCHED_ON: {SWITCH_ON_DISABLED: SHUTDOWN, READY_TO_SWITCH_ON: SWITCH_ON,
                  OPERATION_ENABLED: SWITCH_ON, QUICK_STOP_ACTIVE: DISABLE_VOLTAGE},
    READY_TO_SWITCH_ON: {SWITCH_ON_DISABLED: SHUTDOWN, SWITCHED_ON: SHUTDOWN,
                         OPERATION_ENABLED: SHUTDOWN, QUICK_STOP_ACTIVE: DISABLE_VOLTAGE},
    SWITCH_ON_DISABLED: {READY_TO_SWITCH_ON: DISABLE_VOLTAGE, SWITCHED_ON: DISABLE_VOLTAGE,
                         OPERATION_ENABLED: DISABLE_VOLTAGE, QUICK_STOP_ACTIVE: DISABLE_VOLTAGE},
    QUICK_STOP_ACTIVE: {OPERATION_ENABLED: QUICK_STOP},
}

#: The states a program can ask for.
TARGET_STATES = tuple(_STEPS)
# States the drive passes through by itself.
_TRANSIENT = (NOT_READY_TO_SWITCH_ON, FAULT_REACTION_ACTIVE)


def state_of(statusword: int) -> str:
    """The power state a statusword shows."""
    for mask, value, state in STATUSWORD_STATES:
        if statusword & mask == value:
            return state
    return UNKNOWN


def target_state(name: object) -> str:
    """The state name a program asked for, upper-cased; ArgumentError for a
    state that no controlword command leads to."""
    if not isinstance(name, str):
        raise ArgumentTypeError(f"a power state is a str such as 'OPERATION ENABLED', got {name!r}")
    state = " ".join(name.upper().split())
    if state not in _STEPS:
        raise ArgumentError(f"{name!r} is no state a program can ask for; one of: " + ", ".join(TARGET_STATES))
    return state


def next_command(state: str, target: str, statusword: int) -> Optional[int]:
    """The controlword command that leads from ``state`` one step toward
    ``target``; None while the drive is passing through a state by itself.
    DriveFaultError in Fault, ArgumentError where no command leads."""
    if state == FAULT:
        raise DriveFaultError(f"the drive is in FAULT (statusword 0x{statusword:04X}); call fault_reset() first")
    if state in _TRANSIENT:
        return None
    step = _STEPS[target].get(state)
    if step is None:
        raise ArgumentError(f"{target} cannot be reached from {state} (statusword 0x{statusword:04X})")
    return step
