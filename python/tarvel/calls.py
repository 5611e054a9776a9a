"""What one drive (node) on a link offers: its objects by address or by
name, and every drive call of the library with its unit."""
from __future__ import annotations

import math
import numbers
import os
import struct
from typing import Any, Optional, Protocol, Union, overload

from . import backups, checks, objects
from .description import Description, Entry, built_in
from .eds_types import Value
from .errors import ArgumentError, ArgumentTypeError, TarvelError
from .library import Response
from .objects import DriveObject, Index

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
    :class:`~tarvel.link.Drive`.

    Objects are named by address (0x604100, "0x6041:00"), by the short names
    of :data:`tarvel.OBJECTS` ("statusword"), or by the names of the drive's
    description (``link.drive(node, eds=PATH)``; without a file the built-in
    drive's): "Statusword", "Identity object.Vendor-ID". The description also
    gives the data type, so no type needs to be named for its objects."""

    link: LinkCalls
    node: int
    _description: Optional[Description] = None

    # ---- the description --------------------------------------------------------

    @property
    def description(self) -> Description:
        """The drive's description: the file of ``link.drive(node, eds=PATH)``,
        else the built-in drive's (the EDS tarvel-drive-sim writes)."""
        return self._description or built_in()

    @property
    def objects(self) -> list[Entry]:
        """Every entry of the description, in its file's order."""
        return self.description.entries

    def backup(self, path: Union[str, "os.PathLike[str]"],
               progress: Optional[backups.Progress] = None) -> backups.Report:
        """Reads every readable object of the description into the DCF
        ``path``, each with its ParameterValue (see :mod:`tarvel.backups`)."""
        return backups.backup(self, path, progress)

    def restore(self, path: Union[str, "os.PathLike[str]"],
                progress: Optional[backups.Progress] = None) -> backups.Report:
        """Writes every writable object of the DCF ``path`` that has a
        ParameterValue, in file order, reads each back and reports what
        differs; never the controlword, and not to a drive in OPERATION
        ENABLED. Ctrl-C stops it between objects (RestoreInterrupted)."""
        return backups.restore(self, path, progress)

    def diff(self, path: Union[str, "os.PathLike[str]"],
             progress: Optional[backups.Progress] = None) -> backups.Report:
        """What differs between the DCF ``path`` and the drive; writes nothing."""
        return backups.diff(self, path, progress)

    # ---- object access --------------------------------------------------------

    def read(self, obj: Index, data_type: Optional[str] = None) -> int:
        """Reads an integer object: ``read("Statusword")`` for an object of
        the description or of OBJECTS (its data type from there),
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
        return self._read_string(self._text_object(obj))

    def write_text(self, obj: Index, text: str) -> None:
        """Writes a text object."""
        index = self._text_object(obj)
        self.link._call("write_string", self.node, index, checks.text(text, "text").encode("utf-8"))

    def read_value(self, obj: Index) -> Value:
        """Reads any object of the description in its data type: an int
        (integers, BOOLEAN), a float (REAL32), a str (VISIBLE_STRING,
        UNICODE_STRING) or bytes (OCTET_STRING, DOMAIN)."""
        return self._read_entry(self._entry(obj))

    def write_value(self, obj: Index, value: Value) -> None:
        """Writes any object of the description, ``value`` of the kind
        :meth:`read_value` gives for it."""
        self._write_entry(self._entry(obj), value)

    def _resolve(self, obj: object) -> tuple[int, Optional[DriveObject], Optional[Entry]]:
        """The address of ``obj``, its entry in OBJECTS and in the description."""
        if isinstance(obj, str):
            known = objects.lookup(obj.strip())
            if known is not None:
                return known.index, known, self.description.find(known.index >> 8, known.index & 0xFF)
            try:
                index = objects.parse_index(obj)
            except ArgumentError:
                try:
                    entry = self.description.find_name(obj)
                except ArgumentError as e:
                    if "no object named" not in str(e):
                        raise  # a name several entries share, or a record's
                    raise ArgumentError(f"not an object address or a known object name: {obj!r} ({e})") from None
                return entry.od, None, entry
        else:
            index = objects.parse_index(obj)
        return index, None, self.description.find(index >> 8, index & 0xFF)

    def _entry(self, obj: object) -> Entry:
        index, _, entry = self._resolve(obj)
        if entry is None:
            raise ArgumentError(f"0x{index >> 8:04X}:{index & 0xFF:02X} is not in {self.description.path}")
        return entry

    def _integer_object(self, obj: object, data_type: Optional[str]) -> tuple[int, str]:
        index, known, entry = self._resolve(obj)
        if data_type is not None:
            return index, objects.check_data_type(data_type)
        if known is not None:
            if known.data_type == objects.TEXT:
                raise ArgumentError(f"{known.name} is a text object: use read_text/write_text")
            return index, known.data_type
        if entry is None:
            raise ArgumentError(f"give the data type of {obj!r}: read(index, 'U16'); it is not in "
                                f"{self.description.path}; objects known by name: " + ", ".join(objects.OBJECTS))
        if entry.data_type.transfer != "integer":
            other = "read_text/write_text" if entry.data_type.kind == "visible" else "read_value/write_value"
            raise ArgumentError(f"{entry} is {entry.data_type.name}, not an integer: use {other}")
        return index, entry.data_type.host_type

    def _text_object(self, obj: object) -> int:
        index, known, entry = self._resolve(obj)
        if known is not None and known.data_type != objects.TEXT:
            raise ArgumentError(f"{known.name} is an integer object ({known.data_type}): use read/write")
        if known is None and entry is not None and entry.data_type.kind != "visible":
            raise ArgumentError(f"{entry} is {entry.data_type.name}, not a VISIBLE_STRING: use "
                                + ("read/write" if entry.data_type.transfer == "integer" else "read_value/write_value"))
        return index

    def _read_string(self, index: int) -> str:
        data = self.link._call("read_string", self.node, index).data
        if not isinstance(data, str):
            raise TarvelError(f"the library returned {data!r} where a text belongs")
        return data

    def _read_entry(self, entry: Entry) -> Value:
        """An entry's value through the library's calls, in its data type."""
        t = entry.data_type
        if t.transfer == "integer":
            return _int(self.link._call("read_int", self.node, entry.od, t.host_type.encode()))
        if t.transfer == "real32":
            bits = _int(self.link._call("read_int", self.node, entry.od, b"U32"))
            return float(struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0])
        if t.transfer != "text":
            raise ArgumentError(f"{entry} is {t.name}: no call of the library reads it")
        text = self._read_string(entry.od)
        if t.kind == "visible":
            return text
        if "\ufffd" in text:
            raise TarvelError(f"{entry}: the library gives {t.name} bytes as text and has replaced those that are "
                              "not UTF-8: the value cannot be read exactly")
        raw = text.encode("utf-8")
        if t.kind != "unicode":
            return raw
        if len(raw) % 2:
            raise TarvelError(f"{entry}: {len(raw)} bytes are no UTF-16 text")
        return raw.decode("utf-16-le", errors="replace")

    def _write_entry(self, entry: Entry, value: Value) -> None:
        """Writes an entry's value through the library's calls; the value is
        checked against the data type before anything is sent."""
        t = entry.data_type
        what = f"value of {entry}"
        if t.transfer == "integer":
            if t.kind == "boolean" and isinstance(value, bool):
                value = int(value)
            number = checks.integer(value, f"{what} ({t.name})", *t.range())
            self.link._call("write_int", self.node, entry.od, t.host_type.encode(),
                            objects.check_value(number, t.host_type))
        elif t.transfer == "real32":
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise ArgumentTypeError(f"{what} must be a number, got {value!r}")
            try:
                bits = struct.unpack("<I", struct.pack("<f", float(value)))[0]
            except OverflowError:
                raise ArgumentError(f"{what} is out of range for REAL32: {value!r}") from None
            self.link._call("write_int", self.node, entry.od, b"U32", objects.check_value(bits, "U32"))
        elif t.transfer == "text":
            raw = self._text_bytes(entry, value, what)
            self.link._call("write_string", self.node, entry.od, raw)
        else:
            raise ArgumentError(f"{entry} is {t.name}: no call of the library writes it")

    @staticmethod
    def _text_bytes(entry: Entry, value: Value, what: str) -> bytes:
        t = entry.data_type
        if t.kind in ("visible", "unicode"):
            if not isinstance(value, str):
                raise ArgumentTypeError(f"{what} must be a str, got {value!r}")
            raw = checks.text(value, what).encode("utf-16-le" if t.kind == "unicode" else "utf-8")
        elif isinstance(value, bytes):
            raw = value
        else:
            raise ArgumentTypeError(f"{what} must be bytes, got {value!r}")
        if b"\0" in raw:
            raise ArgumentError(f"{what}: the library's write_string ends at the first zero byte, and "
                                f"{'this UTF-16 text' if t.kind == 'unicode' else 'these bytes'} hold one")
        return raw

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
