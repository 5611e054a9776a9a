"""What one drive (node) on a link offers: its objects by address or by
name, and every drive call of the library with its unit."""
from __future__ import annotations

import math
from typing import Any, Optional, Protocol, Union, overload

from . import checks, objects
from .errors import ArgumentError, ArgumentTypeError, TarvelError
from .library import Response
from .objects import Index

#: Object 0x1008:00, the manufacturer's device name.
DEVICE_NAME = 0x100800

_I8 = objects.DATA_TYPES["I8"]
_I16 = objects.DATA_TYPES["I16"]
_U16 = objects.DATA_TYPES["U16"]


def _int(response: Response) -> int:
    if not isinstance(response.data, int):
        raise TarvelError(f"the library returned {response.data!r} where an integer belongs")
    return response.data


def target_increments(degrees: int, r: int) -> int:
    """The increments of a target in degrees with ``r`` increments per turn,
    as the library computes them: round((degrees / 360) * r) in double, the
    halves away from zero."""
    x = (float(degrees) / 360.0) * float(r)
    whole = math.trunc(x)
    if abs(x - whole) >= 0.5:  # exact: a double minus its integral part
        whole += 1 if x > 0 else -1
    return whole


class LinkCalls(Protocol):
    """The link a drive's calls go through."""

    def _call(self, name: str, *args: Any) -> Response: ...


class DriveCalls:
    """The calls of the drive with number ``node`` on ``link``; the base of
    :class:`~tarvel.link.Drive`."""

    link: LinkCalls
    node: int

    # ---- object access --------------------------------------------------------

    def read(self, obj: Index, data_type: Optional[str] = None) -> int:
        """Reads an integer object: ``read("statusword")`` for a known object,
        ``read("0x6041:00", "U16")`` or ``read(0x604100, "U16")`` for any."""
        index, data_type = self._integer_object(obj, data_type)
        return _int(self.link._call("read_int", self.node, index, data_type.encode()))

    @overload
    def write(self, obj: str, value: int, /) -> None: ...

    @overload
    def write(self, obj: Index, data_type: str, value: int, /) -> None: ...

    def write(self, obj: Index, data_type_or_value: Union[str, int], value: Optional[int] = None, /) -> None:
        """Writes an integer object: ``write("controlword", 0x0F)`` for a known
        object, ``write(0x604000, "U16", 0x0F)`` for any. The value must fit
        the data type (U16: 0 .. 65535; U32 up to 4294967295)."""
        if value is None:
            index, data_type = self._integer_object(obj, None)
            value = data_type_or_value  # type: ignore[assignment]
        else:
            if not isinstance(data_type_or_value, str):
                raise ArgumentTypeError(f"data type must be a str such as 'U16', got {data_type_or_value!r}")
            index, data_type = self._integer_object(obj, data_type_or_value)
        number = objects.check_value(value, data_type)
        self.link._call("write_int", self.node, index, data_type.encode(), number)

    def read_text(self, obj: Index) -> str:
        """Reads a text object: ``read_text("device_name")`` or ``read_text(0x100800)``."""
        data = self.link._call("read_string", self.node, self._text_object(obj)).data
        if not isinstance(data, str):
            raise TarvelError(f"the library returned {data!r} where a text belongs")
        return data

    def write_text(self, obj: Index, text: str) -> None:
        """Writes a text object."""
        index = self._text_object(obj)
        self.link._call("write_string", self.node, index, checks.text(text, "text").encode("utf-8"))

    def _integer_object(self, obj: object, data_type: Optional[str]) -> tuple[int, str]:
        index, known = objects.resolve(obj)
        if data_type is None:
            if known is None:
                raise ArgumentError(f"give the data type of {obj!r}: read(index, 'U16'); "
                                    "objects known by name: " + ", ".join(objects.OBJECTS))
            if known.data_type == objects.TEXT:
                raise ArgumentError(f"{known.name} is a text object: use read_text/write_text")
            return index, known.data_type
        return index, objects.check_data_type(data_type)

    @staticmethod
    def _text_object(obj: object) -> int:
        index, known = objects.resolve(obj)
        if known is not None and known.data_type != objects.TEXT:
            raise ArgumentError(f"{known.name} is an integer object ({known.data_type}): use read/write")
        return index

    @property
    def name(self) -> str:
        """The device name, object 0x1008:00."""
        return self.read_text(DEVICE_NAME)

    # ---- drive calls: reads -----------------------------------------------------

    def read_with_unit(self, call: str) -> Response:
        """A reading drive call by its C name, with the unit, e.g. ``read_with_unit("read_pos_actual")``."""
        return self.link._call(checks.text(call, "call"), self.node)

    def _read(self, call: str) -> int:
        return _int(self.link._call(call, self.node))

    @property
    def encoder_ppr(self) -> int:
        """Encoder increments per turn (0x6410:03)."""
        return self._read("read_encoder_ppr")

    @property
    def position(self) -> int:
        """Actual position in whole degrees (truncated toward zero)."""
        return self._read("read_pos_actual")

    @property
    def speed(self) -> int:
        """Actual speed in whole degrees per second (truncated)."""
        return self._read("read_speed_real")

    @property
    def torque(self) -> int:
        """Torque in whole newton-metres (truncated)."""
        return self._read("read_torque")

    @property
    def torque_coefficient(self) -> int:
        """Torque coefficient in Nm/Arms * 100."""
        return self._read("read_torque_coefficient")

    @property
    def damping(self) -> int:
        """Damping in whole kg*m^2/deg/s; assigning writes it."""
        return self._read("read_damping")

    @damping.setter
    def damping(self, value: int) -> None:
        self.set_damping(value)

    @property
    def stiffness(self) -> int:
        """Stiffness in whole kg*m^2/deg/s^2; assigning writes it."""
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
        self.link._call(call, self.node, value)

    def set_operation_mode(self, mode: int) -> None:
        """Writes the mode of operation (1 profile position, 3 profile velocity, ...; -128 .. 127)."""
        self._set("set_operation_mode", checks.integer(mode, "mode of operation", *_I8))

    def set_controlword(self, value: int) -> None:
        """Writes the controlword (0x6040:00), 0 .. 0xFFFF."""
        self._set("set_controlword", checks.integer(value, "controlword", *_U16))

    def set_position_p(self, value: int) -> None:
        """Position-loop gain (0x60FB:01), -32768 .. 32767."""
        self._set("set_position_p", checks.integer(value, "position gain", *_I16))

    def set_speed_p(self, value: int) -> None:
        """Speed-loop proportional gain (0x60F9:01), 0 .. 65535."""
        self._set("set_speed_p", checks.integer(value, "speed gain", *_U16))

    def set_speed_i(self, value: int) -> None:
        """Speed-loop integral gain (0x60F9:02, then 0x60F9:07), 0 .. 65535."""
        self._set("set_speed_i", checks.integer(value, "speed integral gain", *_U16))

    def set_stiffness(self, value: int) -> None:
        """Stiffness in whole kg*m^2/deg/s^2 (stored times 1000 in a 32-bit object)."""
        self._set("set_stiffness", checks.whole_number(value, "stiffness", "kg*m^2/deg/s^2",
                                                       -(2**31 // 1000), (2**31 - 1) // 1000))

    def set_damping(self, value: int) -> None:
        """Damping in whole kg*m^2/deg/s (stored times 10000 in a 32-bit object)."""
        self._set("set_damping", checks.whole_number(value, "damping", "kg*m^2/deg/s",
                                                     -(2**31 // 10000), (2**31 - 1) // 10000))

    def set_cmd_q_max(self, value: int) -> None:
        """Current limit 0 .. 2048 (0x6073:00); the library refuses values outside."""
        self._set("set_cmd_q_max", checks.integer(value, "q_max", checks.INT32_MIN, checks.INT32_MAX))

    def set_max_torque(self, newton_metres: int) -> None:
        """Current limit for a torque in whole Nm."""
        self._set("set_max_torque", checks.whole_number(newton_metres, "torque", "Nm"))

    def set_profile_speed(self, degrees_per_second: int) -> None:
        """Profile velocity in whole deg/s, 0 or more."""
        self._set("set_profile_speed", checks.whole_number(degrees_per_second, "profile speed", "deg/s", 0))

    def set_profile_acc(self, degrees_per_second2: int) -> None:
        """Profile acceleration in whole deg/s^2, 0 or more."""
        self._set("set_profile_acc", checks.whole_number(degrees_per_second2, "profile acceleration", "deg/s^2", 0))

    def set_profile_dec(self, degrees_per_second2: int) -> None:
        """Profile deceleration in whole deg/s^2, 0 or more."""
        self._set("set_profile_dec", checks.whole_number(degrees_per_second2, "profile deceleration", "deg/s^2", 0))

    def set_target_position(self, degrees: int) -> None:
        """Sets the target position in whole degrees; does not wait (see :meth:`move_to`).
        Refused (ArgumentError, nothing written) when its increments do not
        fit the drive's 32-bit target object; that takes a read of the
        encoder resolution first."""
        target = checks.whole_number(degrees, "target position", "degrees")
        self._check_target(target)
        self._set("set_target_position", target)

    def _check_target(self, degrees: int) -> None:
        """ArgumentError unless ``degrees`` converts to increments that fit
        0x607A:00, converted as the library does."""
        r = self.encoder_ppr
        increments = target_increments(degrees, r)
        if not checks.INT32_MIN <= increments <= checks.INT32_MAX:
            raise ArgumentError(f"target position out of range: {degrees} deg is {increments} increments at "
                                f"{r} increments per turn; the target object 0x607A:00 holds "
                                f"{checks.INT32_MIN} .. {checks.INT32_MAX}")

    def reboot(self) -> None:
        """Restarts the drive; returns about 2 seconds after the drive accepted."""
        self.link._call("drive_reboot", self.node)
