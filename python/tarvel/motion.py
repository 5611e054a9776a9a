"""Moving a drive: the CiA 402 power states and moves to a position, each
bringing the axis to rest when it ends otherwise than it should."""
from __future__ import annotations

import time
from typing import Optional

from . import checks, cia402
from .errors import ArgumentTypeError, DriveFaultError, TarvelError, TarvelTimeoutError, describe_error_code
from .stopping import DriveStops

_STATE_POLL_S = 0.01
_MOVE_POLL_S = 0.02
# A move has arrived when the actual position (whole degrees, truncated) is
# this close to the target.
_ARRIVED_DEG = 1
_FAULT_STATES = (cia402.FAULT, cia402.FAULT_REACTION_ACTIVE)


class DriveMotion(DriveStops):
    """The power states and moves of a drive; a base of :class:`~tarvel.link.Drive`."""

    #: How long the ``state`` setter waits for the drive to follow, in seconds.
    state_timeout: float

    # ---- motion -------------------------------------------------------------------

    def move_to(self, degrees: int, wait: bool = True, timeout: float = 30.0) -> None:
        """Moves to ``degrees`` (whole degrees; 90.0 is taken, 90.7 refused).

        With ``wait`` (the default) the drive must be in OPERATION ENABLED, and
        the call returns once the drive reports the target reached (statusword
        bit 10) within one degree of it, or raises TarvelTimeoutError after
        ``timeout`` seconds, or TarvelError (DriveFaultError in a fault) when
        the drive leaves OPERATION ENABLED on the way. Whatever ends the wait
        before the target (the timeout, Ctrl-C, an error) brings the axis to
        rest as :meth:`halt` does before the exception goes on; if the axis
        cannot be brought to rest, a TarvelError saying so goes on instead.

        Without ``wait`` it only sets the target. Either way a halt left set
        (by :meth:`halt`, ``motion()`` or a stop) is cleared first, and a
        target whose increments do not fit the drive's 32-bit target object
        is refused before anything is written.
        """
        target = checks.whole_number(degrees, "target position", "degrees")
        limit = checks.seconds(timeout, "timeout")
        if not isinstance(wait, bool):
            raise ArgumentTypeError(f"wait must be True or False, got {wait!r}")
        if not wait:
            self._check_target(target)
            self._release_halt()
            self._set("set_target_position", target)
            return
        sw = self.statusword
        state = cia402.state_of(sw)
        if state in _FAULT_STATES:
            raise self._fault(f"the drive is in {state}", sw, "; call fault_reset() first")
        if state != cia402.OPERATION_ENABLED:
            raise TarvelError(f"move_to needs OPERATION ENABLED; the drive is in {state} (statusword 0x{sw:04X})")
        self._check_target(target)
        deadline = time.monotonic() + limit
        with self._stopping_on(BaseException):
            self._release_halt()  # a drive may go on toward its last target from here
            self._set("set_target_position", target)
            self._wait_for_arrival(target, deadline, limit)

    def _wait_for_arrival(self, target: int, deadline: float, limit: float) -> None:
        while True:
            at = self.position
            sw = self.statusword
            if sw & cia402.TARGET_REACHED and abs(at - target) <= _ARRIVED_DEG:
                return
            state = cia402.state_of(sw)
            if state in _FAULT_STATES:
                raise self._fault(f"the move to {target} deg stopped at {at} deg: {state}", sw)
            if state != cia402.OPERATION_ENABLED:
                raise TarvelError(f"the move to {target} deg stopped at {at} deg: {state} (statusword 0x{sw:04X})")
            if time.monotonic() >= deadline:
                raise TarvelTimeoutError(f"target {target} deg not reached within {limit:g} s (at {at} deg)")
            time.sleep(_MOVE_POLL_S)

    def _release_halt(self) -> None:
        """Clears a halt left set: it would hold the new target back."""
        controlword = self.read("controlword")
        if controlword & cia402.HALT:
            self.set_controlword(controlword & ~cia402.HALT)

    def _fault(self, what: str, statusword: int, advice: str = "") -> DriveFaultError:
        """The error for a drive in a fault, with its error code 0x603F in words."""
        try:
            code = self.read("error_code")
        except TarvelError as e:  # the state is still worth telling
            return DriveFaultError(f"{what} (statusword 0x{statusword:04X}, error code not readable: {e}){advice}")
        shown = describe_error_code(code)
        return DriveFaultError(f"{what} (statusword 0x{statusword:04X}, error code {shown}){advice}", code)

    # ---- power state ----------------------------------------------------------------

    @property
    def state(self) -> str:
        """The CiA 402 power state, as python-canopen names it ("OPERATION ENABLED", ...).

        Assigning a state walks the state machine there, one controlword
        command at a time, waiting up to ``state_timeout`` seconds in all."""
        return cia402.state_of(self.statusword)

    @state.setter
    def state(self, name: str) -> None:
        self.set_state(name, self.state_timeout)

    def set_state(self, name: str, timeout: float = 1.0) -> None:
        """Walks the power state machine to ``name`` ("OPERATION ENABLED",
        "SWITCHED ON", "READY TO SWITCH ON", "SWITCH ON DISABLED" or "QUICK STOP
        ACTIVE", the last from OPERATION ENABLED only).

        Raises DriveFaultError when the drive is in FAULT, TarvelTimeoutError
        when it does not get there within ``timeout`` seconds. A walk ended by
        its timeout (or any other TarvelTimeoutError) or by Ctrl-C brings the
        axis to rest as :meth:`halt` does before the exception goes on."""
        target = cia402.target_state(name)
        limit = checks.seconds(timeout, "timeout")
        with self._stopping_on(KeyboardInterrupt, TarvelTimeoutError):
            self._walk(target, time.monotonic() + limit, limit)

    def _walk(self, target: str, deadline: float, limit: float) -> None:
        commanded: Optional[str] = None  # the state the last command was written in
        while True:
            sw = self.statusword
            state = cia402.state_of(sw)
            if state == target:
                return
            if state == cia402.FAULT:
                raise self._fault("the drive is in FAULT", sw, "; call fault_reset() first")
            command = cia402.next_command(state, target, sw)
            if command is not None and state != commanded:
                self.set_controlword(command)
                commanded = state
                continue
            if time.monotonic() >= deadline:
                raise TarvelTimeoutError(f"the drive did not reach {target} within {limit:g} s: "
                                         f"it is in {state} (statusword 0x{sw:04X})")
            time.sleep(_STATE_POLL_S)

    def enable(self, timeout: float = 1.0) -> None:
        """To OPERATION ENABLED (shutdown, switch on, enable operation as needed)."""
        self.set_state(cia402.OPERATION_ENABLED, timeout)

    def disable(self, timeout: float = 1.0) -> None:
        """To READY TO SWITCH ON (shutdown): the motor holds no torque."""
        self.set_state(cia402.READY_TO_SWITCH_ON, timeout)

    def fault_reset(self, timeout: float = 1.0) -> None:
        """Clears a fault: a rising edge of controlword bit 7, then waits for
        SWITCH ON DISABLED. Does nothing when the drive is not in FAULT."""
        limit = checks.seconds(timeout, "timeout")
        deadline = time.monotonic() + limit
        while True:
            sw = self.statusword
            state = cia402.state_of(sw)
            if state == cia402.FAULT:
                break
            if state != cia402.FAULT_REACTION_ACTIVE:
                return
            if time.monotonic() >= deadline:
                raise TarvelTimeoutError(f"the drive stayed in {state} for {limit:g} s (statusword 0x{sw:04X})")
            time.sleep(_STATE_POLL_S)
        # Bit 7 low first, so that the reset is a rising edge whatever was written before.
        self.set_controlword(cia402.DISABLE_VOLTAGE)
        self.set_controlword(cia402.FAULT_RESET)
        while True:
            sw = self.statusword
            state = cia402.state_of(sw)
            if state == cia402.SWITCH_ON_DISABLED:
                return
            if time.monotonic() >= deadline:
                raise TarvelTimeoutError(f"the fault was not cleared within {limit:g} s: "
                                         f"{state} (statusword 0x{sw:04X})")
            time.sleep(_STATE_POLL_S)
