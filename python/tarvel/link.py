"""A link to the drives: the library's one session, and the drives on it."""
from __future__ import annotations

import os
import threading
from typing import Any, Optional, Union

from . import checks
from .description import read_description
from .errors import ArgumentTypeError
from .library import Library, Response, default_library
from .motion import DriveMotion
from .session import Holder


class Link(Holder):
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
        super().__init__(description)
        self.kind = kind
        self.library = library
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

    def drive(self, node: int = 1, eds: Optional[Union[str, "os.PathLike[str]"]] = None) -> Drive:
        """The drive with this node number on the link (the same object each
        time). ``eds`` names the drive's EDS or DCF file: its objects are then
        read and written by name and with their data types, and backed up
        and restored; without one (and until one is given) the built-in
        drive's description serves. A file that cannot be read raises
        DescriptionError and changes nothing."""
        node = self.check_node(self.kind, node)
        description = read_description(eds) if eds is not None else None
        self._check_open()
        with self._drives_lock:
            d = self._drives.get(node)
            if d is None:
                d = self._drives[node] = Drive(self, node)
            if description is not None:
                d._description = description
            return d

    @classmethod
    def check_node(cls, kind: str, node: object) -> int:
        """The node number, if it is one on a link of that kind."""
        low, high = cls.NODES[kind]
        return checks.integer(node, f"node on a {kind} link", low, high)

    # ---- closing --------------------------------------------------------------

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

    # ---- for the drives ---------------------------------------------------------

    def _call(self, name: str, *args: Any) -> Response:
        return self.library._call_on(self, name, *args)


class Drive(DriveMotion):
    """A drive on a :class:`~tarvel.link.Link`, addressed by its node number.

    Get one from its link (``link.drive(2)``), or open a link for a single
    drive with :meth:`serial`, :meth:`pcan` or :meth:`cxcan`; such a Drive
    owns its link and closes it at the end of a ``with`` block::

        with tarvel.Drive.serial("/dev/ttyUSB0", 115200) as drive:
            drive.state = "OPERATION ENABLED"
            drive.move_to(90)

    A Drive taken from a Link leaves the link open at the end of a ``with``
    block. Every call raises :class:`LinkClosedError` once its link is closed
    or replaced.
    """

    link: Link

    def __init__(self, link: Link, node: int = 1) -> None:
        """Use ``link.drive(node)``."""
        if not isinstance(link, Link):
            raise ArgumentTypeError("Drive(link, node) takes the link the drive is on: "
                                    "use link.drive(node), or Drive.serial/pcan/cxcan(...) for a link of its own")
        self.link = link
        self.node = Link.check_node(link.kind, node)
        self._owns_link = False
        #: How long the ``state`` setter waits for the drive to follow, in seconds.
        self.state_timeout = 1.0

    # ---- opening and closing ------------------------------------------------

    @classmethod
    def _owning(cls, link: Link, node: int, eds: Optional[Union[str, "os.PathLike[str]"]]) -> Drive:
        try:
            drive = link.drive(node, eds)
        except BaseException:
            link.close()
            raise
        drive._owns_link = True
        return drive

    @classmethod
    def serial(cls, port: str, baud: int = 0, node: int = 1, library: Optional[Library] = None,
               eds: Optional[Union[str, "os.PathLike[str]"]] = None) -> Drive:
        """Opens an RS-232 link of its own to the drive (replacing any open link);
        ``eds`` as for :meth:`Link.drive`."""
        node = Link.check_node("serial", node)
        return cls._owning(Link.serial(port, baud, library=library), node, eds)

    @classmethod
    def pcan(cls, bus: str, rate: str, node: int = 1, library: Optional[Library] = None,
             eds: Optional[Union[str, "os.PathLike[str]"]] = None) -> Drive:
        """Opens a PCAN-USB link of its own ("USB0", "500K")."""
        node = Link.check_node("PCAN", node)
        return cls._owning(Link.pcan(bus, rate, library=library), node, eds)

    @classmethod
    def cxcan(cls, port: str, rate: str, node: int = 1, library: Optional[Library] = None,
              eds: Optional[Union[str, "os.PathLike[str]"]] = None) -> Drive:
        """Opens a cxcan link of its own ("CAN1", "500K")."""
        node = Link.check_node("cxcan", node)
        return cls._owning(Link.cxcan(port, rate, library=library), node, eds)

    def close(self) -> None:
        """Closes the link if this Drive opened it (Drive.serial, ...); otherwise does nothing."""
        if self._owns_link:
            self.link.close()

    def __enter__(self) -> Drive:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<tarvel.Drive node {self.node} on {self.link.description}>"
