"""Python binding of libtarvel: talk to servo drives over RS-232 or CAN.

    import tarvel
    with tarvel.Link.serial("/dev/ttyUSB0", 115200) as link:
        drive = link.drive(1)
        print(drive.name, drive.position)

A :class:`Link` is the library's one session; ``link.drive(node)`` gives a
:class:`Drive` for each node on it. Failures raise a :class:`TarvelError`
subclass with the library's error text. The python-can interface for the
simulator's virtual CAN bus is :mod:`tarvel.canbus` (it needs python-can).
"""
from .backups import Difference, Failure, Report, RestoreInterrupted
from .calls import DEVICE_NAME
from .description import Description, DescriptionError, Entry, read_description
from .errors import (ArgumentError, ArgumentTypeError, DriveFaultError, LinkClosedError, SdoAbortError,
                     TarvelError, TarvelTimeoutError)
from .library import Library, Response, default_library, list_ports
from .link import Drive, Link
from .objects import DATA_TYPES, OBJECTS, DriveObject, Index, parse_index

__version__ = "0.1.0"

__all__ = [
    "ArgumentError", "ArgumentTypeError", "DATA_TYPES", "DEVICE_NAME", "Description", "DescriptionError",
    "Difference", "Drive", "DriveFaultError", "DriveObject", "Entry", "Failure", "Index", "Library", "Link",
    "LinkClosedError", "OBJECTS", "Report", "Response", "RestoreInterrupted", "SdoAbortError", "TarvelError",
    "TarvelTimeoutError", "default_library", "list_ports", "parse_index", "read_description",
]
