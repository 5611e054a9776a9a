"""A drive on the library's one session: every drive call as a method."""
from __future__ import annotations

import re
import time
from typing import Optional, Union

from .library import Library, Response, TarvelError

Index = Union[int, str]

_INDEX = re.compile(r"^(?:0[xX])?([0-9a-fA-F]{1,4}):(?:0[xX])?([0-9a-fA-F]{1,2})$")

#: Object 0x1008:00, the manufacturer's device name.
DEVICE_NAME = 0x100800

_default_library: Optional[Library] = None


def default_library() -> Library:
    """The library loaded on first use (TARVEL_LIBRARY, beside the package, or the build tree)."""
    global _default_library
    if _default_library is None:
        _default_library = Library()
    return _default_library


def parse_index(index: Index) -> int:
    """0x606100, "0x606100" or "0x6061:00" -> 0x606100."""
    if isinstance(index, int):
        return index
    m = _INDEX.match(index.strip())
    if m:
        return int(m.group(1), 16) * 256 + int(m.group(2), 16)
    return int(index, 0)


class Drive:
    """One drive (node) on the session. The library holds one session per
    process: opening a Drive replaces any link that was open.

    Use as a context manager to close the session at the end::

        with Drive.serial("/dev/ttyUSB0", 115200) as drive:
            drive.move_to(90)
            print(drive.position)
    """

    def __init__(self, node: int = 1, library: Optional[Library] = None) -> None:
        """A drive on the session that is already open."""
        self.node = node
        self.lib = library or default_library()

    # ---- opening and closing ------------------------------------------------

    @classmethod
    def serial(cls, port: str, baud: int = 0, node: int = 1, library: Optional[Library] = None) -> "Drive":
        """Opens an RS-232 link to the drive."""
        lib = library or default_library()
        lib.create_serial_port(port, baud)
        return cls(node, lib)

    @classmethod
    def pcan(cls, bus: str, rate: str, node: int = 1, library: Optional[Library] = None) -> "Drive":
        """Opens a PCAN-USB link ("USB0", "500K")."""
        lib = library or default_library()
        lib.create_pcan_port(bus, rate)
        return cls(node, lib)

    @classmethod
    def cxcan(cls, port: str, rate: str, node: int = 1, library: Optional[Library] = None) -> "Drive":
        """Opens a cxcan link ("CAN1", "500K")."""
        lib = library or default_library()
        lib.create_cxcan_port(port, rate)
        return cls(node, lib)

    def close(self) -> None:
        """Closes the session."""
        self.lib.close_session()

    def __enter__(self) -> "Drive":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- object access --------------------------------------------------------

    def read(self, index: Index, data_type: str) -> int:
        """Reads an integer object, e.g. ``drive.read("0x6041:00", "U16")``."""
        return self.lib.read_int(self.node, parse_index(index), data_type)

    def write(self, index: Index, data_type: str, value: int) -> None:
        """Writes an integer object, e.g. ``drive.write(0x604000, "U16", 0x0F)``."""
        self.lib.write_int(self.node, parse_index(index), data_type, value)

    def read_text(self, index: Index) -> str:
        """Reads a text object."""
        return self.lib.read_string(self.node, parse_index(index))

    def write_text(self, index: Index, text: str) -> None:
        """Writes a text object."""
        self.lib.write_string(self.node, parse_index(index), text)

    @property
    def name(self) -> str:
        """The device name, object 0x1008:00."""
        return self.read_text(DEVICE_NAME)

    # ---- drive calls: reads -----------------------------------------------------

    def _read(self, call: str) -> int:
        return self.lib.read(call, self.node).data

    def read_with_unit(self, call: str) -> Response:
        """A reading drive call by its C name, with the unit, e.g. ``read_with_unit("read_pos_actual")``."""
        return self.lib.read(call, self.node)

    @property
    def encoder_ppr(self) -> int:
        """Encoder increments per turn (0x6410:03)."""
        return self._read("read_encoder_ppr")

    @property
    def position(self) -> int:
        """Actual position in degrees (truncated)."""
        return self._read("read_pos_actual")

    @property
    def speed(self) -> int:
        """Actual speed in degrees per second (truncated)."""
        return self._read("read_speed_real")

    @property
    def torque(self) -> int:
        """Torque in newton-metres (truncated)."""
        return self._read("read_torque")

    @property
    def torque_coefficient(self) -> int:
        """Torque coefficient in Nm/Arms * 100."""
        return self._read("read_torque_coefficient")

    @property
    def damping(self) -> int:
        """Damping in kg*m^2/deg/s (truncated)."""
        return self._read("read_damping")

    @damping.setter
    def damping(self, value: int) -> None:
        self.set_damping(value)

    @property
    def stiffness(self) -> int:
        """Stiffness in kg*m^2/deg/s^2 (truncated)."""
        return self._read("read_stiffness")

    @stiffness.setter
    def stiffness(self, value: int) -> None:
        self.set_stiffness(value)

    @property
    def operation_mode(self) -> int:
        """Mode of operation (0x6060:00); assigning writes it."""
        return self._read("read_operation_mode_buffer")

    @operation_mode.setter
    def operation_mode(self, mode: int) -> None:
        self.set_operation_mode(mode)

    @property
    def statusword(self) -> int:
        """Statusword (0x6041:00)."""
        return self._read("read_statusword")

    @property
    def iq(self) -> int:
        """Quadrature current in whole Arms."""
        return self._read("read_iq")

    @property
    def max_current(self) -> int:
        """Maximum current in whole AP."""
        return self._read("read_max_current")

    # ---- drive calls: writes ----------------------------------------------------

    def _set(self, call: str, value: int) -> None:
        self.lib.set(call, self.node, value)

    def set_operation_mode(self, mode: int) -> None:
        """Writes the mode of operation (1 profile position, 3 profile velocity, ...)."""
        self._set("set_operation_mode", mode)

    def set_controlword(self, value: int) -> None:
        """Writes the controlword (0x6040:00)."""
        self._set("set_controlword", value)

    def move_to(self, degrees: int) -> None:
        """Sets the target position in degrees; does not wait for the move."""
        self._set("set_target_position", degrees)

    def set_position_p(self, value: int) -> None:
        """Position-loop gain (0x60FB:01)."""
        self._set("set_position_p", value)

    def set_speed_p(self, value: int) -> None:
        """Speed-loop proportional gain (0x60F9:01)."""
        self._set("set_speed_p", value)

    def set_speed_i(self, value: int) -> None:
        """Speed-loop integral gain (0x60F9:02, then 0x60F9:07)."""
        self._set("set_speed_i", value)

    def set_stiffness(self, value: int) -> None:
        """Stiffness in kg*m^2/deg/s^2."""
        self._set("set_stiffness", value)

    def set_damping(self, value: int) -> None:
        """Damping in kg*m^2/deg/s."""
        self._set("set_damping", value)

    def set_cmd_q_max(self, value: int) -> None:
        """Current limit 0 .. 2048 (0x6073:00)."""
        self._set("set_cmd_q_max", value)

    def set_max_torque(self, newton_metres: int) -> None:
        """Current limit for a torque in Nm."""
        self._set("set_max_torque", newton_metres)

    def set_profile_speed(self, degrees_per_second: int) -> None:
        """Profile velocity in deg/s."""
        self._set("set_profile_speed", degrees_per_second)

    def set_profile_acc(self, degrees_per_second2: int) -> None:
        """Profile acceleration in deg/s^2."""
        self._set("set_profile_acc", degrees_per_second2)

    def set_profile_dec(self, degrees_per_second2: int) -> None:
        """Profile deceleration in deg/s^2."""
        self._set("set_profile_dec", degrees_per_second2)

    def reboot(self) -> None:
        """Restarts the drive; returns about 2 seconds after the drive accepted."""
        self.lib.call("drive_reboot", self.node)

    # ---- power state --------------------------------------------------------------

    def enable(self, timeout_s: float = 1.0) -> None:
        """Shutdown, switch on, enable operation (controlword 0x06, 0x07, 0x0F),
        waiting after each for the state it leads to.

        Raises TarvelError when the drive reports a fault or does not follow.
        """
        if self.statusword & 0x4F in (0x08, 0x0F):
            raise TarvelError(f"the drive reports a fault (statusword 0x{self.statusword:04X})")
        for controlword, mask, state in ((0x06, 0x6F, 0x21), (0x07, 0x6F, 0x23), (0x0F, 0x6F, 0x27)):
            self.set_controlword(controlword)
            self._wait_state(controlword, mask, state, timeout_s)

    def disable(self, timeout_s: float = 1.0) -> None:
        """Shutdown (controlword 0x06), waiting for ready to switch on."""
        self.set_controlword(0x06)
        self._wait_state(0x06, 0x6F, 0x21, timeout_s)

    def _wait_state(self, controlword: int, mask: int, state: int, timeout_s: float) -> None:
        deadline = time.monotonic() + timeout_s
        while True:
            sw = self.statusword
            if sw & mask == state:
                return
            if time.monotonic() >= deadline:
                raise TarvelError(f"controlword 0x{controlword:02X} was not followed: statusword 0x{sw:04X}")
            time.sleep(0.02)
