"""Every export of libtarvel as a Python method.

Each method returns the envelope's data (and, through :class:`Response`,
its unit) or raises a :class:`~tarvel.errors.TarvelError` of the class the
library's error text calls for, with that text as its message. Every result
text is parsed and then handed back to ``free_string``.

These are the plain calls: they act on whatever link is the library's
session, under the rules of :mod:`tarvel.session`, which also serve the
objects built on them (a Link and its drives).
"""
from __future__ import annotations

import ctypes
import json
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Optional, Union

from . import _loader, checks, session
from .errors import TarvelError, error_for

Data = Union[None, int, str, list[str]]


@dataclass(frozen=True)
class Response:
    """One parsed envelope of a successful call."""

    data: Data
    unit: Optional[str]


def _text(value: object, what: str) -> bytes:
    return checks.text(value, what).encode("utf-8")


def _int32(value: object, what: str) -> int:
    """A C int; 0x80000000 .. 0xFFFFFFFF become the negative int with the same 32 bits."""
    number = checks.integer(value, what, checks.INT32_MIN, 0xFFFFFFFF)
    return number - (1 << 32) if number > checks.INT32_MAX else number


class Library:
    """libtarvel, loaded from ``path`` or found as the README's section
    "Python" says (:func:`tarvel._loader.candidate_paths`). Every Library of
    the same file shares that file's one session."""

    def __init__(self, path: Optional[_loader.PathLike] = None) -> None:
        self._lib = _loader.load(path)
        #: The library file in use.
        self.path = Path(self._lib._name)
        self._session = session.state_for(self._lib._handle)
        self._count_lock = threading.Lock()
        #: Result texts received and not yet released; stays 0 between calls.
        self.outstanding = 0
        #: Result texts received in all.
        self.results_received = 0

    # ---- the call frame ---------------------------------------------------

    def _take(self, pointer: Optional[int]) -> str:
        """Copies a result text and releases it with free_string."""
        if not pointer:
            raise TarvelError("the library returned no result")
        with self._count_lock:
            self.results_received += 1
            self.outstanding += 1
        try:
            return ctypes.string_at(pointer).decode("utf-8", errors="replace")
        finally:
            self._lib.free_string(pointer)
            with self._count_lock:
                self.outstanding -= 1

    def call(self, name: str, *args: Any) -> Response:
        """Calls the export ``name``; returns its data and unit or raises."""
        fn = getattr(self._lib, name, None)
        if fn is None:
            raise TarvelError(f"{name} is not in this library build")
        envelope = json.loads(self._take(fn(*args)))
        if not envelope["ok"]:
            raise error_for(envelope["error"] or "unknown error")
        return Response(envelope["data"], envelope["unit"])

    def last_error(self) -> str:
        """The text in the library's last-error store (empty when none)."""
        size = 1024
        while True:
            buffer = ctypes.create_string_buffer(size)
            n = int(self._lib.get_last_error_msg(buffer, size))
            if n < size - 1:
                return buffer.raw[:n].decode("utf-8", errors="replace")
            size *= 4

    def clear_last_error(self) -> None:
        """Empties the library's last-error store."""
        self._lib.clear_last_error()

    # ---- the session ------------------------------------------------------

    def _open(self, holder: Optional[session.Holder], description: str, export: str, *args: Any) -> None:
        """Opens a link with a create export; ``holder`` is the session then."""
        self._session.open(holder, description, lambda: self.call(export, *args))

    def _close(self, holder: Optional[session.Holder]) -> None:
        """Closes the session; with ``holder``, only while that holder is the session."""
        self._session.close(holder, lambda: self.call("close_session"))

    def _call_on(self, holder: session.Holder, name: str, *args: Any) -> Response:
        """A call that is made only while ``holder`` is the session."""
        return self._session.call_for(holder, lambda: self.call(name, *args))

    def _plain(self, name: str, *args: Any) -> Response:
        return self._session.call(lambda: self.call(name, *args))

    def create_serial_port(self, port: str, baud: int = 0) -> None:
        """Opens an RS-232 link (baud 0: the library's default) and makes it the session."""
        port_bytes, baud_int = _text(port, "port"), _int32(baud, "baud")
        self._open(None, f"create_serial_port({port!r}, {baud_int})", "create_serial_port", port_bytes, baud_int)

    def create_pcan_port(self, bus: str, rate: str) -> None:
        """Opens a PCAN-USB link, bus "USB0" .., rate such as "500K"."""
        args = _text(bus, "bus"), _text(rate, "rate")
        self._open(None, f"create_pcan_port({bus!r}, {rate!r})", "create_pcan_port", *args)

    def create_cxcan_port(self, port: str, rate: str) -> None:
        """Opens a cxcan link, port "CAN1" or "CAN2", rate such as "500K"."""
        args = _text(port, "port"), _text(rate, "rate")
        self._open(None, f"create_cxcan_port({port!r}, {rate!r})", "create_cxcan_port", *args)

    def close_session(self) -> None:
        """Closes the current link, if any."""
        self._close(None)

    def list_ports(self, kind: str = "serial") -> list[str]:
        """Port names of one transport: "serial", "pcan" or "cxcan"."""
        data = self.call("list_ports", _text(kind, "kind")).data
        return list(data) if isinstance(data, list) else []

    # ---- object access on the session -------------------------------------

    def read_int(self, node: int, index: int, data_type: str) -> int:
        """Reads object ``index`` (index * 256 + sub-index) as "I8" .. "U32"."""
        return _int_data(self._plain("read_int", _int32(node, "node"), _int32(index, "index"),
                                     _text(data_type, "data type")))

    def write_int(self, node: int, index: int, data_type: str, value: int) -> None:
        """Writes ``value`` to object ``index`` as "I8" .. "U32"."""
        self._plain("write_int", _int32(node, "node"), _int32(index, "index"), _text(data_type, "data type"),
                    _int32(value, "value"))

    def read_string(self, node: int, index: int) -> str:
        """Reads a text object."""
        return _text_data(self._plain("read_string", _int32(node, "node"), _int32(index, "index")))

    def write_string(self, node: int, index: int, text: str) -> None:
        """Writes a text object."""
        self._plain("write_string", _int32(node, "node"), _int32(index, "index"), _text(text, "text"))

    # ---- drive calls on the session -----------------------------------------

    def read(self, name: str, node: int) -> Response:
        """One of the reading drive calls (``read_pos_actual`` ...), with its unit."""
        return self._plain(name, _int32(node, "node"))

    def set(self, name: str, node: int, value: int) -> None:
        """One of the setting drive calls (``set_target_position`` ...)."""
        self._plain(name, _int32(node, "node"), _int32(value, "value"))


def _int_data(response: Response) -> int:
    if not isinstance(response.data, int):
        raise TarvelError(f"the library returned {response.data!r} where an integer belongs")
    return response.data


def _text_data(response: Response) -> str:
    if not isinstance(response.data, str):
        raise TarvelError(f"the library returned {response.data!r} where a text belongs")
    return response.data


_default_library: Optional[Library] = None
_default_lock = threading.Lock()


def default_library() -> Library:
    """The library, found and loaded on first use (see :class:`Library`)."""
    global _default_library
    with _default_lock:
        if _default_library is None:
            _default_library = Library()
        return _default_library


def list_ports(kind: str = "serial", library: Optional[Library] = None) -> list[str]:
    """Port names of one transport ("serial", "pcan" or "cxcan") on this machine."""
    return (library or default_library()).list_ports(kind)
