"""Checks of the arguments, made before anything reaches the library.

A value of the wrong kind raises :class:`ArgumentTypeError`, a value out of
range :class:`ArgumentError`; nothing is sent in either case.
"""
from __future__ import annotations

import math
import numbers

from .errors import ArgumentError, ArgumentTypeError

INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1


def _kind(value: object) -> str:
    return f"{type(value).__name__} {value!r}"


def integer(value: object, what: str, low: int, high: int) -> int:
    """An int (or another integral number type) within low .. high; never a bool."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise ArgumentTypeError(f"{what} must be an integer, got {_kind(value)}")
    number = int(value)
    if not low <= number <= high:
        raise ArgumentError(f"{what} must be within {low} .. {high}, got {number}")
    return number


def whole_number(value: object, what: str, unit: str, low: int = INT32_MIN, high: int = INT32_MAX) -> int:
    """A number of whole units: an int, or a float (or other real number) with
    no fractional part. The library takes whole units only; a fractional value
    is refused rather than rounded, so nothing moves to a place not asked for."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ArgumentTypeError(f"{what} must be a number of {unit}, got {_kind(value)}")
    if isinstance(value, numbers.Integral):
        number = int(value)
    else:
        real = float(value)
        if not math.isfinite(real) or real != math.floor(real):
            raise ArgumentError(f"{what} takes whole {unit}, got {value!r}")
        number = int(real)
    if not low <= number <= high:
        raise ArgumentError(f"{what} must be within {low} .. {high} {unit}, got {number}")
    return number


def text(value: object, what: str) -> str:
    """A str without NUL characters (a C text ends at the first one, so the
    rest would be lost without a word) that UTF-8 can carry: not one holding
    a lone surrogate, which is what os.fsdecode makes of a byte of a file
    name that is not UTF-8."""
    if not isinstance(value, str):
        raise ArgumentTypeError(f"{what} must be a str, got {_kind(value)}")
    if "\0" in value:
        raise ArgumentError(f"{what} must not contain a NUL character")
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise ArgumentError(f"{what} must be text UTF-8 can carry; {value!r} holds the lone surrogate "
                            f"U+{ord(value[e.start]):04X} (os.fsdecode makes one of a byte that is not UTF-8)"
                            ) from None
    return value


def seconds(value: object, what: str) -> float:
    """A time span in seconds: a finite number, zero or more."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ArgumentTypeError(f"{what} must be a number of seconds, got {_kind(value)}")
    real = float(value)
    if not math.isfinite(real) or real < 0:
        raise ArgumentError(f"{what} must be a finite number of seconds, 0 or more, got {value!r}")
    return real
