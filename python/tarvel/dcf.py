"""Writing a description as a DCF: the file a parameter backup is, with each
entry's ParameterValue, in the layout the library's tools write (lists by
index range, every sub-object in a section of its own, CR LF line ends), so
that the tools, python-canopen and this package read it back alike."""
from __future__ import annotations

from typing import Mapping, Optional

from .description import Description, DescriptionError, Entry, Object
from .eds_types import Value, value_text

_ONE_VALUE = ("VAR", "DOMAIN", "DEFTYPE")
_OBJECT_CODES = {"DOMAIN": 0x2, "DEFTYPE": 0x5, "DEFSTRUCT": 0x6, "VAR": 0x7, "ARRAY": 0x8, "RECORD": 0x9}


def why_not_writable(text: str) -> str:
    """Why ``text`` cannot be a value in a description file, or ""."""
    if text != text.strip(" \t\r\n\f\v"):
        return "a text with blanks at its start or end would lose them"
    for i, c in enumerate(text):
        if ord(c) < 0x20 or ord(c) == 0x7F:
            return "a text with a line break or another control character cannot be written"
        if c == ";" and i > 0 and text[i - 1] in " \t":
            return "a text with ';' after a blank would be cut there as a comment"
        if 0xD800 <= ord(c) < 0xE000:
            return "the text is not UTF-8"
    return ""


class _Writer:
    def __init__(self) -> None:
        self.lines: list[str] = []

    def section(self, name: str) -> None:
        if self.lines:
            self.lines.append("")
        self.lines.append(f"[{name}]")

    def key(self, key: str, value: str, what: str) -> None:
        why = why_not_writable(value)
        if why:
            raise DescriptionError(f"{what}: {why}")
        self.lines.append(f"{key}={value}")

    def text(self) -> str:
        return "".join(line + "\r\n" for line in self.lines)


def write_dcf(d: Description, values: Mapping[int, Value], node_id: Optional[int] = None) -> str:
    """The DCF of ``d`` with ``values`` (by index * 256 + sub-index) as the
    entries' ParameterValue; the file's own ParameterValues are left out.
    ``node_id`` goes into [DeviceComissioning]. DescriptionError names an
    entry whose value cannot stand in a file (check with
    :func:`why_not_writable` first)."""
    w = _Writer()
    w.section("FileInfo")
    for k, v in d.file_info:
        w.key(k, v, f"[FileInfo] {k}")
    if not any(k.lower() == "edsversion" for k, _ in d.file_info):
        w.lines.append("EDSVersion=4.0")
    w.section("DeviceInfo")
    for k, v in d.device_info:
        w.key(k, v, f"[DeviceInfo] {k}")
    w.section("DeviceComissioning")
    if node_id is not None:
        w.lines.append(f"NodeID=0x{node_id:02X}")
    for k, v in d.commissioning:
        if k.lower() != "nodeid":
            w.key(k, v, f"[DeviceComissioning] {k}")
    w.section("DummyUsage")
    given = {k.lower() for k, _ in d.dummy_usage}
    for k, v in d.dummy_usage:
        w.key(k, v, f"[DummyUsage] {k}")
    for t in range(1, 8):  # some readers want all seven
        if f"dummy{t:04x}" not in given:
            w.lines.append(f"Dummy{t:04X}=0")
    w.section("Comments")
    w.lines.append(f"Lines={len(d.comments)}")
    for n, line in enumerate(d.comments, start=1):
        w.key(f"Line{n}", line, "[Comments] line")
    lists: dict[str, list[Object]] = {"MandatoryObjects": [], "OptionalObjects": [], "ManufacturerObjects": []}
    for o in d.objects:
        kind = "MandatoryObjects" if o.index in (0x1000, 0x1001, 0x1018) else \
            "ManufacturerObjects" if 0x2000 <= o.index < 0x6000 else "OptionalObjects"
        lists[kind].append(o)
    for name, objects in lists.items():
        objects.sort(key=lambda o: o.index)
        w.section(name)
        w.lines.append(f"SupportedObjects={len(objects)}")
        w.lines.extend(f"{n}=0x{o.index:04X}" for n, o in enumerate(objects, start=1))
        for o in objects:
            _write_object(w, o, values)
    return w.text()


def _write_object(w: _Writer, o: Object, values: Mapping[int, Value]) -> None:
    w.section(f"{o.index:04X}")
    w.key("ParameterName", o.name, f"0x{o.index:04X} ParameterName")
    w.lines.append(f"ObjectType=0x{_OBJECT_CODES[o.object_type]:X}")
    if o.object_type in _ONE_VALUE:
        _write_fields(w, o.subs[0], values)
        return
    w.lines.append(f"SubNumber=0x{len(o.subs):X}")
    for e in o.subs:
        w.section(f"{o.index:04X}sub{e.sub:X}")
        w.key("ParameterName", e.name, f"{e.address} ParameterName")
        w.lines.append(f"ObjectType=0x{_OBJECT_CODES[e.sub_object_type]:X}")
        _write_fields(w, e, values)


def _write_fields(w: _Writer, e: Entry, values: Mapping[int, Value]) -> None:
    w.lines.append(f"DataType=0x{e.data_type.code:04X}")
    w.lines.append(f"AccessType={e.access}")
    if e.default is not None:
        w.key("DefaultValue", e.default.text, f"{e.address} DefaultValue")
    if e.od in values:
        w.key("ParameterValue", value_text(e.data_type, values[e.od]), f"{e}: ParameterValue")
    for key, limit in (("LowLimit", e.low_limit), ("HighLimit", e.high_limit)):
        if limit is not None:
            w.key(key, limit.text, f"{e.address} {key}")
    w.lines.append(f"PDOMapping={int(e.pdo_mapping)}")
