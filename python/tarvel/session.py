"""The library's one session, and the rules this package keeps around it.

The library holds one open link per process (per loaded library file);
opening a link replaces the one before. Here the package records which
:class:`Holder` (a :class:`~tarvel.link.Link`) is the session, and keeps
these rules:

- a create that succeeds makes its holder the session and closes the holder
  before it, which from then on names what replaced it; a create that fails
  keeps the session as it was;
- a call made for a holder runs only while that holder is the session, so
  no call of a replaced or closed link ever reaches the drive of the link
  after it;
- calls hold the shared side of a lock, opening and closing its exclusive
  side: a link is never replaced while one of its calls runs.

Nothing here calls the library: each rule is given the call to make.
"""
from __future__ import annotations

import threading
from contextlib import contextmanager
from typing import Callable, Iterator, Optional, TypeVar

from .errors import LinkClosedError

T = TypeVar("T")


class SharedLock:
    """Many holders of the shared side, or one of the exclusive side. A waiting
    exclusive holder goes first, so opening a link is not starved by calls.
    Not reentrant."""

    def __init__(self) -> None:
        self._cond = threading.Condition()
        self._shared = 0
        self._exclusive = False
        self._waiting = 0

    @contextmanager
    def shared(self) -> Iterator[None]:
        with self._cond:
            while self._exclusive or self._waiting:
                self._cond.wait()
            self._shared += 1
        try:
            yield
        finally:
            with self._cond:
                self._shared -= 1
                if self._shared == 0:
                    self._cond.notify_all()

    @contextmanager
    def exclusive(self) -> Iterator[None]:
        with self._cond:
            self._waiting += 1
            try:
                while self._exclusive or self._shared:
                    self._cond.wait()
            finally:
                self._waiting -= 1
            self._exclusive = True
        try:
            yield
        finally:
            with self._cond:
                self._exclusive = False
                self._cond.notify_all()


class Holder:
    """What holds the session: one opened link, with what it is and, once
    closed or replaced, why."""

    def __init__(self, description: str) -> None:
        #: What this link is: "serial link /dev/ttyUSB0 at 115200 baud".
        self.description = description
        self._closed_reason: Optional[str] = None

    @property
    def closed(self) -> bool:
        """True once the link was closed or replaced."""
        return self._closed_reason is not None

    def _mark_closed(self, reason: str) -> None:
        if self._closed_reason is None:
            self._closed_reason = reason

    def _closed_error(self) -> LinkClosedError:
        reason = self._closed_reason or "closed"
        return LinkClosedError(f"{self.description} is {reason}" if reason == "closed"
                               else f"{self.description} is closed: {reason}")

    def _check_open(self) -> None:
        if self._closed_reason is not None:
            raise self._closed_error()


class SessionState:
    """The session of one loaded library file."""

    def __init__(self) -> None:
        self.lock = SharedLock()
        #: The holder that is the session; None when there is none, or when
        #: it was opened through the plain Library calls.
        self.current: Optional[Holder] = None
        #: What the session is, for the message of a link it replaced.
        self.current_description: Optional[str] = None

    def open(self, holder: Optional[Holder], description: str, create: Callable[[], object]) -> None:
        """Runs ``create`` (a create export); once it succeeded, ``holder``
        (None for a plain create) is the session and the one before is closed."""
        with self.lock.exclusive():
            create()
            old = self.current
            self.current = holder
            self.current_description = description
            if old is not None:
                old._mark_closed(f"replaced by {description}")

    def close(self, holder: Optional[Holder], close: Callable[[], object]) -> None:
        """Runs ``close`` (close_session); with ``holder``, only while that holder is the session."""
        with self.lock.exclusive():
            current = self.current
            if holder is not None and current is not holder:
                return
            close()
            self.current = None
            self.current_description = None
            if current is not None:
                current._mark_closed("closed" if holder is not None else "closed by close_session()")

    def call_for(self, holder: Holder, call: Callable[[], T]) -> T:
        """Runs ``call`` only while ``holder`` is the session; LinkClosedError otherwise."""
        with self.lock.shared():
            if self.current is not holder:
                raise holder._closed_error()
            return call()

    def call(self, call: Callable[[], T]) -> T:
        """Runs ``call`` on whatever the session is, never while it is being replaced."""
        with self.lock.shared():
            return call()


_states: dict[int, SessionState] = {}
_states_lock = threading.Lock()


def state_for(handle: int) -> SessionState:
    """The one SessionState of the library loaded with this handle (the
    system gives the same handle to every load of the same file)."""
    with _states_lock:
        state = _states.get(handle)
        if state is None:
            state = _states[handle] = SessionState()
        return state
