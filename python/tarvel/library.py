"""Every export of libtarvel as a Python method.

Each method returns the envelope's data (and, through :class:`Response`,
its unit) or raises :class:`TarvelError` with the library's error text.
Every result text is parsed and then handed back to ``free_string``.
"""
from __future__ import annotations

import ctypes
import json
import threading
from dataclasses import dataclass
from typing import Any, Optional, Union

from . import _loader

Data = Union[None, int, str, list]


class TarvelError(Exception):
    """A failed library call; ``str(error)`` is the library's error text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


@dataclass(frozen=True)
class Response:
    """One parsed envelope of a successful call."""

    data: Data
    unit: Optional[str]


def _text(value: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError(f"expected a str, got {type(value).__name__}")
    return value.encode("utf-8")


def _int32(value: int) -> int:
    """The C int with the same 32 bits (0 .. 0xFFFFFFFF and negative values both fit)."""
    value = int(value)
    if not -(1 << 31) <= value <= 0xFFFFFFFF:
        raise ValueError(f"{value} does not fit in 32 bits")
    return value - (1 << 32) if value > 0x7FFFFFFF else value


class Library:
    """libtarvel, loaded from ``path``, TARVEL_LIBRARY, beside the package or the build tree."""

    def __init__(self, path: Optional[_loader.PathLike] = None) -> None:
        self._lib = _loader.load(path)
        self._lock = threading.Lock()
        #: Result texts received and not yet released; stays 0 between calls.
        self.outstanding = 0
        #: Result texts received in all.
        self.results_received = 0

    # ---- the call frame ---------------------------------------------------

    def _take(self, pointer: Optional[int]) -> str:
        """Copies a result text and releases it with free_string."""
        if not pointer:
            raise TarvelError("the library returned no result")
        with self._lock:
            self.results_received += 1
            self.outstanding += 1
        try:
            return ctypes.string_at(pointer).decode("utf-8", errors="replace")
        finally:
            self._lib.free_string(pointer)
            with self._lock:
                self.outstanding -= 1

    def call(self, name: str, *args: Any) -> Response:
        """Calls the export ``name``; returns its data and unit or raises TarvelError."""
        fn = getattr(self._lib, name, None)
        if fn is None:
            raise TarvelError(f"{name} is not in this library build")
        envelope = json.loads(self._take(fn(*args)))
        if not envelope["ok"]:
            raise TarvelError(envelope["error"] or "unknown error")
        return Response(envelope["data"], envelope["unit"])

    def last_error(self) -> str:
        """The text in the library's last-error store (empty when none)."""
        size = 1024
        while True:
            buffer = ctypes.create_string_buffer(size)
            n = self._lib.get_last_error_msg(buffer, size)
            if n < size - 1:
                return buffer.raw[:n].decode("utf-8", errors="replace")
            size *= 4

    def clear_last_error(self) -> None:
        """Empties the library's last-error store."""
        self._lib.clear_last_error()

    # ---- session and ports ------------------------------------------------

    def create_serial_port(self, port: str, baud: int = 0) -> None:
        """Opens an RS-232 link (baud 0: the library's default) and makes it the session."""
        self.call("create_serial_port", _text(port), _int32(baud))

    def create_pcan_port(self, bus: str, rate: str) -> None:
        """Opens a PCAN-USB link, bus "USB0" .., rate such as "500K"."""
        self.call("create_pcan_port", _text(bus), _text(rate))

    def create_cxcan_port(self, port: str, rate: str) -> None:
        """Opens a cxcan link, port "CAN1" or "CAN2", rate such as "500K"."""
        self.call("create_cxcan_port", _text(port), _text(rate))

    def close_session(self) -> None:
        """Closes the current link, if any."""
        self.call("close_session")

    def list_ports(self, kind: str = "serial") -> list[str]:
        """Port names of one transport: "serial", "pcan" or "cxcan"."""
        return self.call("list_ports", _text(kind)).data or []

    # ---- object access ------------------------------------------------------

    def read_int(self, node: int, index: int, data_type: str) -> int:
        """Reads object ``index`` (index * 256 + sub-index) as "I8" .. "U32"."""
        return self.call("read_int", _int32(node), _int32(index), _text(data_type)).data

    def write_int(self, node: int, index: int, data_type: str, value: int) -> None:
        """Writes ``value`` to object ``index`` as "I8" .. "U32"."""
        self.call("write_int", _int32(node), _int32(index), _text(data_type), _int32(value))

    def read_string(self, node: int, index: int) -> str:
        """Reads a text object."""
        return self.call("read_string", _int32(node), _int32(index)).data

    def write_string(self, node: int, index: int, text: str) -> None:
        """Writes a text object."""
        self.call("write_string", _int32(node), _int32(index), _text(text))

    # ---- drive calls ----------------------------------------------------------

    def read(self, name: str, node: int) -> Response:
        """One of the reading drive calls (``read_pos_actual`` ...), with its unit."""
        return self.call(name, _int32(node))

    def set(self, name: str, node: int, value: int) -> None:
        """One of the setting drive calls (``set_target_position`` ...)."""
        self.call(name, _int32(node), _int32(value))
