"""A link to the drives: the library's one session, and the drives on it."""
from __future__ import annotations

import threading
from typing import TYPE_CHECKING, Any, Optional

from . import checks
from .errors import LinkClosedError
from .library import Library, Response, default_library

if TYPE_CHECKING:
    from .drive import Drive


class Link:
    """One open link (serial, PCAN or cxcan): the library's session.

    The library holds one link per process, so opening a Link replaces the
    one before: every Link and Drive of the old one is then closed, and using
    it raises :class:`LinkClosedError` naming the link that replaced it.
    Several drives share one link by node number (``link.drive(2)``).

    Use as a context manager to close the link at the end::

        with tarvel.Link.pcan("USB0", "500K") as link:
            left, right = link.drive(1), link.drive(2)
    """

    #: Node numbers of each kind of link: a node byte on a serial line; the
    #: CANopen node-ID on CAN, where 0x600 + node and 0x580 + node must stay
    #: the SDO identifiers of that node and no other.
    NODES = {"serial": (0, 255), "PCAN": (1, 127), "cxcan": (1, 127)}

    def __init__(self, kind: str, description: str, library: Library) -> None:
        """Use :meth:`serial`, :meth:`pcan` or :meth:`cxcan`."""
        self.kind = kind
        #: What this link is: "serial link /dev/ttyUSB0 at 115200 baud".
        self.description = description
        self.library = library
        self._closed_reason: Optional[str] = None
        self._drives: dict[int, Drive] = {}
        self._drives_lock = threading.Lock()

    # ---- opening ------------------------------------------------------------

    @classmethod
    def serial(cls, port: str, baud: int = 0, *, library: Optional[Library] = None) -> Link:
        """Opens an RS-232 link; baud 0 is the library's default (9600)."""
        port = checks.text(port, "port")
        baud = checks.integer(baud, "baud", 0, checks.INT32_MAX)
        lib = library or default_library()
        shown = f" at {baud} baud" if baud else ""
        link = cls("serial", f"serial link {port}{shown}", lib)
        lib._open(link, link.description, "create_serial_port", port.encode(), baud)
        return link

    @classmethod
    def pcan(cls, bus: str, rate: str, *, library: Optional[Library] = None) -> Link:
        """Opens a PCAN-USB link: bus "USB0" or "USB1", rate "50K" .. "1000K"."""
        bus, rate = checks.text(bus, "bus"), checks.text(rate, "rate")
        lib = library or default_library()
        link = cls("PCAN", f"PCAN link {bus} at {rate}", lib)
        lib._open(link, link.description, "create_pcan_port", bus.encode(), rate.encode())
        return link

    @classmethod
    def cxcan(cls, port: str, rate: str, *, library: Optional[Library] = None) -> Link:
        """Opens a cxcan link: port "CAN1" or "CAN2", rate "50K" .. "1000K"."""
        port, rate = checks.text(port, "port"), checks.text(rate, "rate")
        lib = library or default_library()
        link = cls("cxcan", f"cxcan link {port} at {rate}", lib)
        lib._open(link, link.description, "create_cxcan_port", port.encode(), rate.encode())
        return link

    # ---- the drives -----------------------------------------------------------

    def drive(self, node: int = 1) -> Drive:
        """The drive with this node number on the link (the same object each time)."""
        from .drive import Drive
        node = self.check_node(self.kind, node)
        self._check_open()
        with self._drives_lock:
            d = self._drives.get(node)
            if d is None:
                d = self._drives[node] = Drive(self, node)
            return d

    @classmethod
    def check_node(cls, kind: str, node: object) -> int:
        """The node number, if it is one on a link of that kind."""
        low, high = cls.NODES[kind]
        return checks.integer(node, f"node on a {kind} link", low, high)

    # ---- closing --------------------------------------------------------------

    @property
    def closed(self) -> bool:
        """True once the link was closed or replaced."""
        return self._closed_reason is not None

    def close(self) -> None:
        """Closes the link; does nothing when it is closed already."""
        self.library._close(self)

    def __enter__(self) -> Link:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = f" ({self._closed_reason})" if self._closed_reason else ""
        return f"<tarvel.Link {self.description}{state}>"

    # ---- for Drive and Library ----------------------------------------------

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

    def _call(self, name: str, *args: Any) -> Response:
        return self.library._call_on(self, name, *args)
