"""The library's one session, as this package keeps track of it.

The library holds one open link per process (per loaded library file);
opening a link replaces the one before. :class:`SessionState` records which
:class:`~tarvel.link.Link` is the session, so that every object of a replaced
or closed link refuses to be used, and no call of it ever reaches the drive of
the link that replaced it.

Calls on the session hold the shared side of a lock, opening and closing
hold its exclusive side: a link is never replaced while one of its calls runs.
"""
from __future__ import annotations

import threading
from contextlib import contextmanager
from typing import TYPE_CHECKING, Iterator, Optional

if TYPE_CHECKING:
    from .link import Link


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


class SessionState:
    """The session of one loaded library file."""

    def __init__(self) -> None:
        self.lock = SharedLock()
        #: The link that is the session; None when there is none, or when it
        #: was opened through the plain Library calls.
        self.current: Optional[Link] = None
        #: What the session is, for the message of a link it replaced.
        self.current_description: Optional[str] = None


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
