"""The exceptions of the package: one base class and one subclass for each
kind of failure a program may want to handle on its own.

Every exception raised for a failed library call keeps the library's text
exactly as its message (``str(error)``); :func:`error_for` picks the class
from that text.
"""
from __future__ import annotations

import re
from typing import Optional

from ._abort_codes import ABORT_CODES
from ._error_codes import ERROR_CODES


class TarvelError(Exception):
    """A failed call; ``str(error)`` and ``.message`` are the library's error text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class SdoAbortError(TarvelError):
    """The drive aborted the transfer. ``.code`` is the 32-bit abort code,
    ``.meaning`` its meaning in the CiA 301 table (None for a code the table
    does not list)."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.code = code
        self.meaning: Optional[str] = ABORT_CODES.get(code)


class TarvelTimeoutError(TarvelError, TimeoutError):
    """No answer in time: the drive did not answer, a write did not finish, the
    transfer's deadline passed, or a wait of this package (a move, a power
    state) ran out. Also caught by ``except TimeoutError``."""


class LinkClosedError(TarvelError):
    """The link this object belongs to is closed (closed by the program or
    replaced by another link), or the library has no session."""


class ArgumentError(TarvelError, ValueError):
    """An argument was refused, by this package before any call or by the
    library. Also caught by ``except ValueError``."""


class ArgumentTypeError(ArgumentError, TypeError):
    """An argument of the wrong kind (a text or a boolean where a number
    belongs, ...). Also caught by ``except TypeError``."""


class DriveFaultError(TarvelError):
    """The drive is in its Fault power state (clear it with ``fault_reset()``).
    ``.error_code`` is the drive's error code 0x603F (None when it could not
    be read), ``.error_meaning`` its meaning (the code's own, else that of its
    class; None for a code in no class), as the tool's ``status`` shows them."""

    def __init__(self, message: str, error_code: Optional[int] = None) -> None:
        super().__init__(message)
        self.error_code = error_code
        self.error_meaning = None if error_code is None else error_code_meaning(error_code)


def error_code_meaning(code: int) -> Optional[str]:
    """The meaning of a drive's error code (0x603F): its own, else that of
    its class (the code with its first two, then its first hexadecimal digit)."""
    for key in (code, code & 0xFF00, code & 0xF000):
        meaning = ERROR_CODES.get(key)
        if meaning is not None:
            return meaning
    return None


def describe_error_code(code: int) -> str:
    """"0x2310 continuous over-current"; "0x2311 current, device output side"
    for a code of that class not in the table."""
    meaning = error_code_meaning(code)
    return f"0x{code:04X} {meaning}" if meaning is not None else f"0x{code:04X}"


# The library's texts for a link that gave no answer in time.
_TIMEOUT_TEXTS = frozenset({"no acknowledge from device", "operation timeout", "NG_CTX_DONE"})
# The library's texts for refused arguments: exact texts and prefixes.
_ARGUMENT_TEXTS = frozenset({
    "q_max out of range, min 0, max 2048",
    "torque must not be negative",
    "torque limit out of range",
    "target position out of range",
    "profile speed out of range",
    "profile acceleration out of range",
    "profile deceleration out of range",
    "invalid can port",
})
_ARGUMENT_PREFIXES = ("invalid data type: ", "invalid USB bus: ", "invalid rate: ", "invalid type: ")
_ABORT = re.compile(r"0x([0-9A-F]{8})")

#: The library's text when no link is open.
NO_SESSION = "no session, create port first"


def error_for(message: str) -> TarvelError:
    """The exception for a library error text, of the class its kind calls for."""
    abort = _ABORT.fullmatch(message)
    if abort:
        return SdoAbortError(message, int(abort.group(1), 16))
    if message in _TIMEOUT_TEXTS:
        return TarvelTimeoutError(message)
    if message == NO_SESSION:
        return LinkClosedError(message)
    if (message in _ARGUMENT_TEXTS or message.startswith(_ARGUMENT_PREFIXES)
            or message.endswith(" pointer is null")):
        return ArgumentError(message)
    return TarvelError(message)
