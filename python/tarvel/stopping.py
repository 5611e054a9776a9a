"""Bringing the axis to rest: halt (controlword bit 8: the drive brakes with
its profile deceleration and holds), and quick stop when the drive is not at
rest within 3 s. The same rules as the command-line tool's stop; used by
``halt()``, by ``motion()`` at the end of its block, and by the moves and
power-state walks that end otherwise than they should."""
from __future__ import annotations

import time
from contextlib import contextmanager
from typing import Iterator, Optional, TypeVar

from . import cia402
from .calls import DriveCalls
from .errors import LinkClosedError, TarvelError, TarvelTimeoutError

# How long each step may take to bring the axis to rest: a drive braking
# from full speed with a gentle ramp needs a few seconds.
REST_WAIT_S = 3.0
_REST_POLL_S = 0.02

_Self = TypeVar("_Self", bound="DriveStops")


class _Where:
    """Where the axis is, as one look at statusword, speed and position shows
    it; or why the drive gave no answer."""

    def __init__(self, statusword: int = 0, speed: int = 0, position: int = 0, error: Optional[str] = None) -> None:
        self.statusword, self.speed, self.position, self.error = statusword, speed, position, error

    @property
    def at_rest(self) -> bool:
        """No speed, and either standing (target reached while halted or
        holding) or no longer powered."""
        if self.error is not None or self.speed != 0:
            return False
        return bool(self.statusword & cia402.TARGET_REACHED) or cia402.state_of(self.statusword) not in (
            cia402.OPERATION_ENABLED, cia402.QUICK_STOP_ACTIVE)

    def __str__(self) -> str:
        if self.error is not None:
            return f"the drive does not answer: {self.error}"
        return (f"{self.speed} deg/s at {self.position} deg, statusword 0x{self.statusword:04X} "
                f"({cia402.state_of(self.statusword)})")


class DriveStops(DriveCalls):
    """Halt, quick stop and the motion guard; a base of :class:`~tarvel.link.Drive`."""

    def halt(self) -> int:
        """Brings the axis to rest and returns where it stands, in degrees.

        Sets halt (controlword bit 8): the drive brakes with its profile
        deceleration and holds, still enabled. When it is not at rest within
        3 s, or the halt cannot be written, it sends quick stop (controlword
        0x02) and waits 3 s more. Raises TarvelTimeoutError when the axis is
        not at rest even then, or the link's error when quick stop cannot be
        sent. Halt stays set until :meth:`move_to` or a power-state command
        clears it."""
        return self._bring_to_rest()

    def quick_stop(self) -> int:
        """Quick stop (controlword 0x02) now, and returns where the axis came
        to rest, in degrees: the drive brakes with its quick-stop deceleration
        and then, as its quick stop option code (0x605A) says, holds in QUICK
        STOP ACTIVE or switches off. Raises TarvelTimeoutError when it is not at
        rest within 3 s."""
        self.set_controlword(cia402.QUICK_STOP)
        return self._rest_or_raise("quick stop")

    @contextmanager
    def motion(self: _Self) -> Iterator[_Self]:
        """A block the axis moves in: however the block is left (its end, an
        exception, Ctrl-C), the axis is brought to rest as :meth:`halt` does
        before the program goes on::

            with drive.motion():
                drive.move_to(3600, wait=False)
                watch(drive)          # Ctrl-C here stops the axis

        The block's exception goes on unchanged once the axis is at rest; if
        the axis cannot be brought to rest, a TarvelError saying so goes on
        instead, with the block's exception as its cause."""
        try:
            yield self
        except BaseException as failure:
            self._stop_after(failure)
            raise
        self._bring_to_rest()

    # ---- for the moves and walks ------------------------------------------------

    @contextmanager
    def _stopping_on(self, *kinds: type[BaseException]) -> Iterator[None]:
        """Brings the axis to rest when the block raises one of ``kinds``, then
        lets the exception go on."""
        try:
            yield
        except kinds as failure:
            self._stop_after(failure)
            raise

    def _stop_after(self, failure: BaseException) -> None:
        """Brings the axis to rest after ``failure``; raises a TarvelError from
        it when the axis may still be moving. A second Ctrl-C on the way goes
        on as it is, once quick stop has been sent."""
        try:
            self._bring_to_rest()
        except TarvelError as stop_failed:
            raise TarvelError(f"the axis may still be moving: {stop_failed}") from failure

    def _bring_to_rest(self) -> int:
        try:
            rest, why = self._halt_and_wait()
        except KeyboardInterrupt:
            # Asked again to stop while halting: quick stop at once.
            self._quick_stop_quietly()
            raise
        if rest is not None:
            return rest.position
        try:
            self.set_controlword(cia402.QUICK_STOP)
        except TarvelError as quick_failed:
            kind = TarvelTimeoutError if isinstance(quick_failed, TarvelTimeoutError) else TarvelError
            raise kind(f"{why}; quick stop failed: {quick_failed}") from quick_failed
        return self._rest_or_raise(f"{why}; quick stop")

    def _halt_and_wait(self) -> tuple[Optional[_Where], str]:
        """Halt, then the look that shows the axis at rest; or None and why not."""
        try:
            self._write_halt()
        except LinkClosedError:
            raise  # nothing reaches the drive through this link any more
        except TarvelError as halt_failed:
            return None, f"halt failed: {halt_failed}"
        where = self._wait_for_rest()
        if where.at_rest:
            return where, ""
        return None, f"not at rest {REST_WAIT_S:g} s after halt ({where})"

    def _write_halt(self) -> None:
        """The controlword as the drive has it, with halt set (enable operation
        when it cannot be read)."""
        try:
            controlword = self.read("controlword")
        except TarvelError:
            controlword = cia402.ENABLE_OPERATION
        self.set_controlword(controlword | cia402.HALT)

    def _quick_stop_quietly(self) -> None:
        try:
            self.set_controlword(cia402.QUICK_STOP)
        except TarvelError:
            pass

    def _rest_or_raise(self, what: str) -> int:
        where = self._wait_for_rest()
        if not where.at_rest:
            raise TarvelTimeoutError(f"{what}: the axis is not at rest after {REST_WAIT_S:g} s: {where}")
        return where.position

    def _wait_for_rest(self) -> _Where:
        """Looks until the axis is at rest or REST_WAIT_S have passed; the last look."""
        deadline = time.monotonic() + REST_WAIT_S
        while True:
            where = self._look()
            if where.at_rest or time.monotonic() >= deadline:
                return where
            time.sleep(_REST_POLL_S)

    def _look(self) -> _Where:
        try:
            return _Where(self.statusword, self.speed, self.position)
        except TarvelError as e:
            return _Where(error=str(e))
