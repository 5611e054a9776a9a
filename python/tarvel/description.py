"""A drive's description: an EDS or DCF file (CiA 306) read into the
objects of its object dictionary, found by address or by name.

The reader takes [FileInfo], [DeviceInfo], [DeviceComissioning],
[DummyUsage], [Comments], the lists [MandatoryObjects], [OptionalObjects]
and [ManufacturerObjects], objects [XXXX] with their sub-objects [XXXXsubY],
and objects given with CompactSubObj ([XXXXName], [XXXXValue]). A fault
ends the read with one :class:`DescriptionError` naming the line; nothing of
the file is kept then. It reads files as the library's tools do (the
device description library of the C++ tree), with the same names, types and
values.

Names. An entry's full name is the ParameterName of a VAR or DOMAIN
("Statusword"), or "<object>.<sub-object>" inside an ARRAY or RECORD
("Identity object.Vendor-ID"); the sub-object's name alone serves where no
other entry has it ("Vendor-ID"). Case does not count, and "_" stands for a
blank ("identity_object.vendor_id").
"""
from __future__ import annotations

import dataclasses
import functools
import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, Union

from .errors import ArgumentError, TarvelError
from .eds_types import DataType, FileValue, data_type, parse_value

#: The largest file read.
MAX_BYTES = 16 * 1024 * 1024

#: The built-in drive's EDS (what tarvel-drive-sim --write-eds writes), shipped with the package.
BUILT_IN_EDS = Path(__file__).with_name("tarvel-sim-drive.eds")

_OBJECT_TYPES = {0x2: "DOMAIN", 0x5: "DEFTYPE", 0x6: "DEFSTRUCT", 0x7: "VAR", 0x8: "ARRAY", 0x9: "RECORD"}
_ONE_VALUE = ("VAR", "DOMAIN", "DEFTYPE")
_ACCESS = ("ro", "wo", "rw", "rwr", "rww", "const")
_LISTS = ("MandatoryObjects", "OptionalObjects", "ManufacturerObjects")
_BLANKS = " \t\r\n\f\v"


class DescriptionError(TarvelError, ValueError):
    """An EDS or DCF file that cannot be read; the message names the line."""


@dataclass
class Entry:
    """One value of the description: a VAR or DOMAIN (at sub-index 0), or a
    sub-object of an ARRAY or RECORD."""

    index: int
    sub: int
    name: str
    object_name: str
    object_type: str  # of the object: "VAR", "DOMAIN", "ARRAY", "RECORD", ...
    data_type: DataType
    access: str  # "ro", "wo", "rw", "rwr", "rww", "const"
    pdo_mapping: bool = False
    default: Optional[FileValue] = None
    parameter_value: Optional[FileValue] = None
    low_limit: Optional[FileValue] = None
    high_limit: Optional[FileValue] = None
    sub_object_type: str = "VAR"  # "VAR" or "DOMAIN"
    line: int = 0

    @property
    def od(self) -> int:
        """index * 256 + sub-index, as the library addresses an object."""
        return self.index << 8 | self.sub

    @property
    def address(self) -> str:
        """"0x6041:00"."""
        return f"0x{self.index:04X}:{self.sub:02X}"

    @property
    def full_name(self) -> str:
        return self.object_name if self.object_type in _ONE_VALUE else f"{self.object_name}.{self.name}"

    @property
    def readable(self) -> bool:
        return self.access != "wo"

    @property
    def writable(self) -> bool:
        return self.access not in ("ro", "const")

    def __str__(self) -> str:
        return f"{self.address} {self.full_name}"


@dataclass
class Object:
    """An object of the description with its entries in sub-index order."""

    index: int
    name: str
    object_type: str
    subs: list[Entry]
    compact: int = 0  # CompactSubObj: the number of sub-objects after sub-index 0
    line: int = 0


def fold(name: str) -> str:
    """A name as names compare: ASCII lower case, "_" as a blank."""
    return name.strip(_BLANKS).translate(_FOLD)


_FOLD = {**{c: c + 32 for c in range(ord("A"), ord("Z") + 1)}, ord("_"): ord(" ")}


@dataclass
class Description:
    """What an EDS or DCF file says: its sections as written ([FileInfo],
    [DeviceInfo], ... as key/value pairs in file order) and its objects."""

    path: str = ""
    file_info: list[tuple[str, str]] = field(default_factory=list)
    device_info: list[tuple[str, str]] = field(default_factory=list)
    commissioning: list[tuple[str, str]] = field(default_factory=list)
    dummy_usage: list[tuple[str, str]] = field(default_factory=list)
    comments: list[str] = field(default_factory=list)
    objects: list[Object] = field(default_factory=list)

    @property
    def entries(self) -> list[Entry]:
        """Every entry of every object, in the file's order."""
        return [e for o in self.objects for e in o.subs]

    @property
    def node_id(self) -> Optional[int]:
        """The node-ID of [DeviceComissioning] in a DCF."""
        for key, value in self.commissioning:
            if key.lower() == "nodeid":
                return int(_number(value, 127))
        return None

    def find(self, index: int, sub: int) -> Optional[Entry]:
        for o in self.objects:
            if o.index == index:
                return next((e for e in o.subs if e.sub == sub), None)
        return None

    def find_name(self, name: str) -> Entry:
        """The entry of that name (see the module's text); ArgumentError when
        none has it, or several do."""
        wanted = fold(name)
        by_full_name = [e for e in self.entries if fold(e.full_name) == wanted]
        by_own_name = [e for e in self.entries if e.object_type not in _ONE_VALUE and fold(e.name) == wanted]
        for found in (by_full_name, by_own_name):
            if len(found) == 1:
                return found[0]
            if found:
                shown = ", ".join(str(e) for e in found[:5]) + (f" and {len(found) - 5} more" if len(found) > 5 else "")
                raise ArgumentError(f"{name!r} names {len(found)} objects: {shown}; give the full name or the index")
        for o in self.objects:
            if o.object_type not in _ONE_VALUE and fold(o.name) == wanted:
                example = f", e.g. {o.subs[min(1, len(o.subs) - 1)].full_name}" if o.subs else ""
                raise ArgumentError(f"{name!r} is 0x{o.index:04X}, a {o.object_type}: name one of its sub-objects"
                                    f"{example}")
        raise ArgumentError(f"no object named {name!r} in {self.path or 'the description'}")

    def list(self, pattern: str = "") -> list[Entry]:
        """The entries a pattern picks: all for "", by address for "0x60*"
        or "0x1018:0?", else by name ("status", "*gain*")."""
        pattern = pattern.strip(_BLANKS)
        if not pattern:
            return self.entries
        if pattern[:2].lower() == "0x":
            match = _wildcard(pattern.upper() + "*")
            return [e for e in self.entries if match(e.address.upper())]
        folded = fold(pattern)
        if "*" not in folded and "?" not in folded:
            return [e for e in self.entries if folded in fold(e.full_name)]
        match = _wildcard(folded)
        return [e for e in self.entries if match(fold(e.full_name)) or match(fold(e.name))]


def _wildcard(pattern: str) -> Callable[[str], bool]:
    regex = re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern), re.DOTALL)
    return lambda text: regex.fullmatch(text) is not None


# ---- reading ---------------------------------------------------------------------------------------------------

@functools.lru_cache(maxsize=1)
def built_in() -> Description:
    """The built-in drive's description (one object for every caller: leave it unchanged)."""
    return read_description(BUILT_IN_EDS)


def read_description(path: Union[str, "os.PathLike[str]"]) -> Description:
    """Reads an EDS or DCF file; DescriptionError (its text begins with the
    path) when it cannot be read."""
    shown = str(path)
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_BYTES + 1)
    except OSError as e:
        raise DescriptionError(f"{shown}: {e.strerror or e}") from None
    if len(data) > MAX_BYTES:
        raise DescriptionError(f"{shown}: the file is larger than 16 MiB")
    try:
        d = read_text(decode(data))
    except DescriptionError as e:
        raise DescriptionError(f"{shown}: {e}") from None
    d.path = shown
    return d


def decode(data: bytes) -> str:
    """The file's text: UTF-8 (without its BOM), else Windows-1252."""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        # The five bytes Windows-1252 leaves undefined stand for the control characters of their number.
        return "".join(bytes([b]).decode("cp1252", errors="replace") if b not in _UNDEFINED_1252 else chr(b)
                       for b in data)


_UNDEFINED_1252 = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


@dataclass
class _Key:
    key: str
    value: str
    line: int


@dataclass
class _Section:
    name: str
    line: int
    keys: dict[str, _Key] = field(default_factory=dict)  # by the key in lower case, in file order

    def get(self, key: str) -> Optional[_Key]:
        return self.keys.get(key.lower())

    def fault(self, what: str, key: Optional[_Key] = None, name: str = "") -> DescriptionError:
        if key is None:
            return DescriptionError(f"line {self.line}: [{self.name}] {what}")
        return DescriptionError(f"line {key.line}: [{self.name}] {name or key.key}: {what}")


def _sections(text: str) -> dict[str, _Section]:
    """The INI layer: sections of keys, both compared without regard to case."""
    if text.startswith("\ufeff"):
        text = text[1:]
    sections: dict[str, _Section] = {}
    current: Optional[_Section] = None
    for number, raw in enumerate(re.split(r"\r\n|\r|\n", text), start=1):
        content = raw.strip(_BLANKS)
        if not content or content[0] in ";#":
            continue
        content = re.split(r"(?<=[ \t]);", content, maxsplit=1)[0].strip(_BLANKS)
        if content[0] == "[":
            close = content.find("]")
            if close < 0:
                raise DescriptionError(f"line {number}: a section name without its ]")
            after = content[close + 1:].strip(_BLANKS)
            if after and after[0] not in ";#":
                raise DescriptionError(f"line {number}: text after the section name: {after!r}")
            name = content[1:close].strip(_BLANKS)
            if not name:
                raise DescriptionError(f"line {number}: an empty section name")
            if name.lower() in sections:
                first = sections[name.lower()].line
                raise DescriptionError(f"line {number}: [{name}] appears twice (first on line {first})")
            current = sections[name.lower()] = _Section(name, number)
            continue
        key, eq, value = content.partition("=")
        key = key.strip(_BLANKS)
        if not eq:
            raise DescriptionError(f"line {number}: expected [section] or key=value: {content!r}")
        if not key:
            raise DescriptionError(f"line {number}: a value without its key: {content!r}")
        if current is None:
            raise DescriptionError(f"line {number}: {key!r}= comes before any [section]")
        if key.lower() in current.keys:
            first = current.keys[key.lower()].line
            raise DescriptionError(f"line {number}: [{current.name}] {key!r} is given twice (first on line {first})")
        current.keys[key.lower()] = _Key(key, value.strip(_BLANKS), number)
    return sections


def _number(text: str, maximum: int) -> int:
    """A number of the file's own keys: decimal, hexadecimal or octal, 0 .. maximum."""
    m = re.fullmatch(r"\+?(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)", text.strip(_BLANKS))
    if not m:
        raise ArgumentError(f"{text!r} is not a number")
    digits = m.group(1)
    n = int(digits[2:], 16) if digits[:2].lower() == "0x" else int(digits, 8) if len(digits) > 1 and digits[0] == "0" \
        else int(digits)
    if n > maximum:
        raise ArgumentError(f"{text!r} is out of range (0 .. {maximum})")
    return n


def _key_number(section: _Section, key: str, maximum: int, fallback: int) -> int:
    k = section.get(key)
    if k is None:
        return fallback
    try:
        return _number(k.value, maximum)
    except ArgumentError as e:
        raise section.fault(str(e), k) from None


def read_text(text: str) -> Description:
    """Reads the text of an EDS or DCF file."""
    sections = _sections(text)
    d = Description()
    for name, target in (("FileInfo", d.file_info), ("DeviceInfo", d.device_info),
                         ("DummyUsage", d.dummy_usage)):
        s = sections.get(name.lower())
        if s is not None:
            target.extend((k.key, k.value) for k in s.keys.values())
    if "deviceinfo" not in sections:
        raise DescriptionError("the file has no [DeviceInfo] section")
    commissioning = sections.get("devicecomissioning") or sections.get("devicecommissioning")
    if commissioning is not None:
        d.commissioning.extend((k.key, k.value) for k in commissioning.keys.values())
        node = commissioning.get("NodeID")
        if node is not None:
            try:
                if not 1 <= _number(node.value, 127):
                    raise ArgumentError("")
            except ArgumentError:
                raise commissioning.fault(f"{node.value!r} is not a node-ID (1 .. 127)", node) from None
    comments = sections.get("comments")
    if comments is not None:
        for n in range(1, _key_number(comments, "Lines", 0xFFFF, 0) + 1):
            line = comments.get(f"Line{n}")
            if line is not None:
                d.comments.append(line.value)
    _Objects(sections, d).read()
    _check_lists(sections, d)
    return d


class _Objects:
    """The object sections of a file turned into the description's objects."""

    def __init__(self, sections: dict[str, _Section], description: Description) -> None:
        self.description = description
        self.objects: list[_Section] = []
        self.subs: dict[int, list[tuple[int, _Section]]] = {}
        self.names: dict[int, _Section] = {}
        self.values: dict[int, _Section] = {}
        for s in sections.values():
            head, rest = s.name[:4], s.name[4:]
            if len(head) < 4 or not re.fullmatch(r"[0-9a-fA-F]{4}", head):
                continue
            index = int(head, 16)
            if not rest:
                self.objects.append(s)
            elif rest[:3].lower() == "sub" and re.fullmatch(r"[0-9a-fA-F]+", rest[3:]):
                digits = rest[3:].lstrip("0") or "0"
                if len(digits) > 2:
                    raise DescriptionError(f"line {s.line}: [{s.name}]: a sub-index is at most 0xFF")
                self.subs.setdefault(index, []).append((int(digits, 16), s))
            elif rest.lower() == "name":
                self.names[index] = s
            elif rest.lower() == "value":
                self.values[index] = s
        seen: dict[int, _Section] = {}
        for s in self.objects:
            index = int(s.name, 16)
            if index in seen:
                raise DescriptionError(f"line {s.line}: [{s.name}] describes 0x{index:04X} again "
                                       f"(first on line {seen[index].line})")
            seen[index] = s
        orphans = [(i, subs[0][1]) for i, subs in self.subs.items()] + list(self.names.items()) + \
            list(self.values.items())
        for index, first in orphans:
            if index not in seen:
                raise DescriptionError(f"line {first.line}: [{first.name}] has no object [{index:04X}]")
        for index, subs in self.subs.items():
            by_address: dict[int, _Section] = {}
            for sub, s in subs:
                if sub in by_address:
                    raise DescriptionError(f"line {s.line}: [{s.name}] describes 0x{index:04X}:{sub:02X} again "
                                           f"(first on line {by_address[sub].line})")
                by_address[sub] = s
        self.defined_types = {i for i in seen if 0x0001 <= i <= 0x025F}

    def read(self) -> None:
        for s in self.objects:
            o = self.read_object(s)
            if o.index == 0 or 0x0260 <= o.index < 0x1000:
                raise s.fault(f"0x{o.index:04X} is a reserved index")
            self.description.objects.append(o)

    def read_object(self, s: _Section) -> Object:
        index = int(s.name, 16)
        name = self.parameter_name(s)
        object_type = self.object_type(s, False)
        if object_type in ("DEFTYPE", "DEFSTRUCT") and not 0x0001 <= index <= 0x025F:
            raise s.fault(f"{object_type} describes a data type, at an index 0x0001 .. 0x025F", s.get("ObjectType"),
                          "ObjectType")
        o = Object(index, name, object_type, [], line=s.line)
        subs = sorted(self.subs.get(index, []), key=lambda pair: pair[0])
        if object_type in _ONE_VALUE:
            if subs:
                first = self.subs[index][0][1]
                raise DescriptionError(f"line {first.line}: [{first.name}]: 0x{index:04X} is a {object_type}, "
                                       "which has no sub-objects")
            o.subs.append(self.entry(s, o, 0, name, "DOMAIN" if object_type == "DOMAIN" else "VAR"))
            return o
        o.compact = _key_number(s, "CompactSubObj", 0xFE, 0)
        if o.compact:
            if subs:
                first = self.subs[index][0][1]
                raise DescriptionError(f"line {first.line}: [{first.name}]: 0x{index:04X} gives its sub-objects "
                                       "with CompactSubObj, not in sections of their own")
            self.read_compact(s, o)
            return o
        for table in (self.names, self.values):
            if index in table:
                raise DescriptionError(f"line {table[index].line}: [{table[index].name}]: 0x{index:04X} has no "
                                       "CompactSubObj")
        for sub, section in subs:
            o.subs.append(self.entry(section, o, sub, self.parameter_name(section), self.object_type(section, True)))
        return o

    def read_compact(self, s: _Section, o: Object) -> None:
        count_type = data_type(0x0005)
        assert count_type is not None
        o.subs.append(Entry(o.index, 0, "Number of entries", o.name, o.object_type, count_type, "ro",
                            default=FileValue(f"0x{o.compact:02X}", o.compact), line=o.line))
        template = self.entry(s, o, 1, o.name, "VAR")
        for sub in range(1, o.compact + 1):
            o.subs.append(dataclasses.replace(template, sub=sub, name=o.name if sub == 1 else f"{o.name}_{sub:x}"))
        for table, apply in ((self.names, self.compact_name), (self.values, self.compact_value)):
            section = table.get(o.index)
            if section is None:
                continue
            for k in section.keys.values():
                if k.key.lower() == "nrofentries":
                    continue
                try:
                    sub = _number(k.key, 0xFF)
                except ArgumentError:
                    raise section.fault("not a sub-index", k) from None
                if not 1 <= sub <= o.compact:
                    raise section.fault(f"0x{o.index:04X} has the sub-objects 1 .. {o.compact}", k)
                apply(section, k, o.subs[sub])

    @staticmethod
    def compact_name(section: _Section, k: _Key, e: Entry) -> None:
        e.name = k.value

    def compact_value(self, section: _Section, k: _Key, e: Entry) -> None:
        if e.data_type.is_number and not k.value:
            return
        e.parameter_value = self.value(section, k, e.data_type, k.key)
        self.check_limits(section, k, k.key, e, e.parameter_value)

    @staticmethod
    def parameter_name(s: _Section) -> str:
        k = s.get("ParameterName")
        if k is None:
            raise s.fault("has no ParameterName")
        return k.value

    @staticmethod
    def object_type(s: _Section, sub_object: bool) -> str:
        k = s.get("ObjectType")
        if k is None:
            return "VAR"
        try:
            code = _number(k.value, 0xFF)
        except ArgumentError as e:
            raise s.fault(str(e), k) from None
        kind = _OBJECT_TYPES.get(code)
        if sub_object and kind not in ("VAR", "DOMAIN"):
            raise s.fault(f"{k.value!r} is not a type of sub-object (0x7 VAR, 0x2 DOMAIN)", k)
        if kind is None:
            raise s.fault(f"{k.value!r} is not an object type (0x2 DOMAIN, 0x5 DEFTYPE, 0x6 DEFSTRUCT, 0x7 VAR, "
                          "0x8 ARRAY, 0x9 RECORD)", k)
        return kind

    def data_type(self, s: _Section, object_type: str) -> DataType:
        k = s.get("DataType")
        if k is None:
            found = data_type(0x000F) if object_type == "DOMAIN" else None
            if found is None:
                raise s.fault("has no DataType")
            return found
        try:
            code = _number(k.value, 0xFFFF)
        except ArgumentError as e:
            raise s.fault(str(e), k) from None
        found = data_type(code)
        if found is None:
            raise s.fault(f"{k.value!r} is not a known data type", k)
        return found

    def entry(self, s: _Section, o: Object, sub: int, name: str, sub_object_type: str) -> Entry:
        t = self.data_type(s, sub_object_type)
        k = s.get("AccessType")
        if k is None:
            raise s.fault("has no AccessType")
        access = k.value.lower()
        if access not in _ACCESS:
            raise s.fault(f"{k.value!r} is not an access type (ro, wo, rw, rwr, rww, const)", k)
        e = Entry(o.index, sub, name, o.name, o.object_type, t, access, bool(_key_number(s, "PDOMapping", 1, 0)),
                  sub_object_type=sub_object_type, line=s.line)
        for key in ("LowLimit", "HighLimit", "DefaultValue", "ParameterValue"):
            k = s.get(key)
            if k is None or (t.is_number and not k.value):
                continue
            limit = key in ("LowLimit", "HighLimit")
            if limit and not t.is_number:
                continue  # values that are no numbers have no limits
            value = self.value(s, k, t, key)
            if limit:
                setattr(e, "low_limit" if key == "LowLimit" else "high_limit", value)
                low, high = e.low_limit, e.high_limit
                if low is not None and high is not None and _comparable(low) and _comparable(high) and \
                        _above(low, high):
                    raise s.fault(f"LowLimit {low.text!r} is above HighLimit {high.text!r}", k, key)
            else:
                setattr(e, "default" if key == "DefaultValue" else "parameter_value", value)
                self.check_limits(s, k, key, e, value)
        return e

    @staticmethod
    def value(s: _Section, k: _Key, t: DataType, key: str) -> FileValue:
        try:
            return parse_value(t, k.value)
        except ArgumentError as e:
            raise s.fault(str(e), k, key) from None

    @staticmethod
    def check_limits(s: _Section, k: _Key, key: str, e: Entry, value: FileValue) -> None:
        if not _comparable(value):
            return
        if _comparable(e.low_limit) and _above(e.low_limit, value):
            assert e.low_limit is not None
            raise s.fault(f"{value.text!r} is below LowLimit {e.low_limit.text!r}", k, key)
        if _comparable(e.high_limit) and _above(value, e.high_limit):
            assert e.high_limit is not None
            raise s.fault(f"{value.text!r} is above HighLimit {e.high_limit.text!r}", k, key)


def _comparable(v: Optional[FileValue]) -> bool:
    return v is not None and not v.node_relative and isinstance(v.value, (int, float))


def _above(a: Optional[FileValue], b: Optional[FileValue]) -> bool:
    assert a is not None and b is not None and isinstance(a.value, (int, float)) and isinstance(b.value, (int, float))
    return a.value > b.value


def _check_lists(sections: dict[str, _Section], d: Description) -> None:
    described = {o.index for o in d.objects}
    for name in _LISTS:
        s = sections.get(name.lower())
        if s is None:
            if name == "MandatoryObjects":
                raise DescriptionError("the file has no [MandatoryObjects] section")
            continue
        if s.get("SupportedObjects") is None:
            raise s.fault("has no SupportedObjects")
        for n in range(1, _key_number(s, "SupportedObjects", 0xFFFF, 0) + 1):
            k = s.get(str(n))
            if k is None:
                raise s.fault(f"has SupportedObjects={_key_number(s, 'SupportedObjects', 0xFFFF, 0)} but no entry {n}")
            try:
                index = _number(k.value, 0xFFFF)
            except ArgumentError as e:
                raise s.fault(str(e), k) from None
            if index not in described:
                raise s.fault(f"no section [{index:04X}] describes 0x{index:04X}", k)
