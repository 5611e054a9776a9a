"""Python binding of libtarvel: talk to a servo drive over RS-232 or CAN.

    import tarvel
    with tarvel.Drive.serial("/dev/ttyUSB0", 115200) as drive:
        print(drive.name, drive.position)

Failures raise :class:`TarvelError` with the library's error text.
"""
from .drive import DEVICE_NAME, Drive, default_library, parse_index
from .library import Library, Response, TarvelError

__all__ = ["DEVICE_NAME", "Drive", "Library", "Response", "TarvelError", "default_library", "parse_index"]
