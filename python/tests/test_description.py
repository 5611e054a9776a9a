"""The package's EDS/DCF reader (tarvel.description) against the C++ reader
of the tree (eds/, through the build's eds_tool): the same entries, names,
types, access, values and limits for python-canopen's test files, the
built-in drive's EDS and the simulator's fixture; names found as the C++
side finds them; bad files refused with the line."""
from __future__ import annotations

import json
import subprocess
from pathlib import Path
from typing import Any, Optional

import pytest

import tarvel
from conftest import REPO, eds_tool, python_canopen
from tarvel.description import DescriptionError, Entry, built_in, read_description, read_text
from tarvel.eds_types import FileValue

_PEER = python_canopen()
SMALL_DRIVE = REPO / "tests" / "sim" / "fixtures" / "small_drive.dcf"
FILES = [REPO / "data" / "tarvel-sim-drive.eds", SMALL_DRIVE]
if _PEER is not None:
    FILES += [_PEER / "test" / "sample.eds", _PEER / "test" / "datatypes.eds"]
_OBJECT_CODES = {"DOMAIN": 2, "DEFTYPE": 5, "DEFSTRUCT": 6, "VAR": 7, "ARRAY": 8, "RECORD": 9}


def dumped(path: Path, node: Optional[int]) -> dict[tuple[int, int], dict[str, Any]]:
    """The C++ reader's entries of ``path`` (eds_tool dump), $NODEID taken at ``node``."""
    tool = eds_tool()
    if not tool.is_file():
        pytest.fail(f"{tool} not built")
    run = subprocess.run([str(tool), "dump", str(path)] + ([str(node)] if node else []), capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    entries = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if "entry" in record:
            e = record["entry"]
            entries[(e["index"], e["sub"])] = e
    return entries


def as_dumped(value: Optional[FileValue], node: Optional[int]) -> Any:
    """A value of ours in eds_tool's JSON form."""
    if value is None:
        return None
    if value.node_relative and node is None:
        return {"node_relative": value.value}
    v = value.at_node(node) if node is not None else value.value
    if isinstance(v, str):
        return {"bytes": v.encode("utf-8").hex()}
    if isinstance(v, bytes):
        return {"bytes": v.hex()}
    return v


def ours(e: Entry, node: Optional[int]) -> dict[str, Any]:
    return {"object_name": e.object_name, "name": e.name, "object_type": _OBJECT_CODES[e.object_type],
            "sub_object_type": _OBJECT_CODES[e.sub_object_type], "data_type": e.data_type.code,
            "opaque": e.data_type.kind == "opaque", "access": e.access, "pdo": e.pdo_mapping,
            "default": as_dumped(e.default, node), "value": as_dumped(e.parameter_value, node),
            "min": as_dumped(e.low_limit, node), "max": as_dumped(e.high_limit, node)}


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
@pytest.mark.parametrize("node", [None, 5], ids=["file-node", "node-5"])
def test_reads_as_the_cpp_reader_reads(path: Path, node: Optional[int]):
    d = read_description(path)
    theirs = dumped(path, node)
    at = node if node is not None else d.node_id
    mine = {(e.index, e.sub): ours(e, at) for e in d.entries}
    assert sorted(mine) == sorted(theirs), "the same entries"
    differences = [f"0x{i:04X}:{s:02X} {key}: ours {value!r}, C++ {theirs[i, s][key]!r}"
                   for (i, s), fields in mine.items() for key, value in fields.items()
                   if value != theirs[i, s][key] and not (isinstance(value, float) and
                                                          abs(value - theirs[i, s][key]) < 1e-12 * abs(value))]
    assert not differences, "\n".join(differences)


def test_the_package_ships_the_built_in_eds():
    assert tarvel.description.BUILT_IN_EDS.read_bytes() == (REPO / "data" / "tarvel-sim-drive.eds").read_bytes()
    assert built_in().find_name("Statusword").address == "0x6041:00"


@pytest.mark.parametrize("name, address", [
    ("Statusword", "0x6041:00"),
    ("statusword", "0x6041:00"),
    ("  STATUSWORD ", "0x6041:00"),
    ("Identity object.Vendor-ID", "0x1018:01"),
    ("identity_object.vendor-id", "0x1018:01"),
    ("Vendor-ID", "0x1018:01"),  # a sub-object's own name, which no other entry has
    ("Damping", "0x607D:01"),  # the record's name is no entry; its one sub-object of that name is
    ("Modes of operation", "0x6060:00"),  # a full name before a longer one
])
def test_names_find_entries(name: str, address: str):
    assert built_in().find_name(name).address == address


@pytest.mark.parametrize("name, error", [
    ("Highest sub-index supported", "'Highest sub-index supported' names 8 objects: 0x1018:00 Identity "
                                    "object.Highest sub-index supported, "),
    ("Identity object", "'Identity object' is 0x1018, a RECORD: name one of its sub-objects, e.g. Identity "
                        "object.Vendor-ID"),
    ("Statuswort", "no object named 'Statuswort'"),
])
def test_names_that_find_no_one_entry(name: str, error: str):
    with pytest.raises(tarvel.ArgumentError, match="^" + error.replace(".", r"\.")):
        built_in().find_name(name)


def test_patterns_pick_entries():
    d = built_in()
    assert [e.address for e in d.list("0x1018:0?")] == ["0x1018:00", "0x1018:01", "0x1018:02", "0x1018:03",
                                                         "0x1018:04"]
    assert [e.full_name for e in d.list("status")] == ["Statusword"]
    assert [e.address for e in d.list("*loop p gain")] == ["0x60F9:01", "0x60FB:01"]
    assert len(d.list("")) == len(d.entries) == 64


HEAD = "[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n"
DEVICE_TYPE = "[1000]\nParameterName=Device type\nDataType=0x0007\nAccessType=ro\n"


@pytest.mark.parametrize("text, error", [
    ("[MandatoryObjects]\nSupportedObjects=0\n", r"the file has no \[DeviceInfo\] section"),
    ("[DeviceInfo]\n" + DEVICE_TYPE, r"the file has no \[MandatoryObjects\] section"),
    (HEAD, r"line 5: \[MandatoryObjects\] 1: no section \[1000\] describes 0x1000"),
    (HEAD + DEVICE_TYPE.replace("0x0007", "0x000E"), r"line 8: \[1000\] DataType: '0x000E' is not a known data type"),
    (HEAD + DEVICE_TYPE.replace("0x0007", "0x0005") + "DefaultValue=300",
     r"line 10: \[1000\] DefaultValue: '300' is out of range for UNSIGNED8 \(0 .. 255\)"),
    (HEAD + DEVICE_TYPE + "DefaultValue=08", r"'08' is not a number \(a leading 0 makes it octal\)"),
    (HEAD + DEVICE_TYPE + "LowLimit=5\nHighLimit=4", r"line 11: \[1000\] HighLimit: LowLimit '5' is above HighLimit"),
    (HEAD + DEVICE_TYPE + "HighLimit=4\nDefaultValue=5", r"DefaultValue: '5' is above HighLimit '4'"),
    (HEAD + DEVICE_TYPE.replace("ro", "rx"), r"AccessType: 'rx' is not an access type"),
    (HEAD + DEVICE_TYPE + DEVICE_TYPE, r"line 10: \[1000\] appears twice \(first on line 6\)"),
    (HEAD + DEVICE_TYPE + "AccessType=rw", r"line 10: \[1000\] 'AccessType' is given twice"),
    (HEAD + DEVICE_TYPE + "[1000sub1]\nParameterName=x\nDataType=7\nAccessType=ro\n",
     r"\[1000sub1\]: 0x1000 is a VAR, which has no sub-objects"),
    (HEAD + DEVICE_TYPE + "[2000sub1]\nParameterName=x\n", r"\[2000sub1\] has no object \[2000\]"),
    (HEAD + DEVICE_TYPE + "[0300]\nParameterName=x\nDataType=7\nAccessType=ro\n", r"0x0300 is a reserved index"),
    (HEAD + "[1000]\nDataType=7\n", r"line 6: \[1000\] has no ParameterName"),
    (HEAD + "[1000\n", r"line 6: a section name without its \]"),
    (HEAD + "just words\n", r"line 6: expected \[section\] or key=value"),
])
def test_a_bad_file_gives_one_error_with_its_line(text: str, error: str):
    with pytest.raises(DescriptionError, match=error):
        read_text(text)


def test_a_file_that_cannot_be_read_names_its_path(tmp_path: Path):
    with pytest.raises(DescriptionError, match="missing.eds: No such file"):
        read_description(tmp_path / "missing.eds")
    broken = tmp_path / "broken.eds"
    broken.write_text("[DeviceInfo]\n")
    with pytest.raises(DescriptionError, match=r"broken.eds: the file has no \[MandatoryObjects\] section"):
        read_description(broken)


def test_windows_1252_and_line_ends_read_as_the_text_means(tmp_path: Path):
    text = HEAD + DEVICE_TYPE.replace("Device type", "Gerätetyp")
    path = tmp_path / "latin.eds"
    path.write_bytes(text.replace("\n", "\r\n").encode("cp1252"))
    assert read_description(path).find(0x1000, 0).name == "Gerätetyp"
    path.write_bytes(b"\xef\xbb\xbf" + text.replace("\n", "\r").encode("utf-8"))
    assert read_description(path).find(0x1000, 0).name == "Gerätetyp"


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_dcfs_written_by_either_side_read_alike(path: Path, tmp_path: Path):
    """A DCF the C++ writer makes (the tool's backups) and one this package
    makes (drive.backup) are read by both readers alike."""
    cpp = tmp_path / "by-cpp.dcf"
    run = subprocess.run([str(eds_tool()), "write-dcf", str(path), str(cpp)], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    d = read_description(path)
    values = {e.od: e.parameter_value.value for e in read_description(cpp).entries
              if e.parameter_value is not None and e.parameter_value.value is not None}
    assert values, "the C++ writer gave values"
    ours_dcf = tmp_path / "by-python.dcf"
    ours_dcf.write_bytes(tarvel.dcf.write_dcf(d, values, d.node_id).encode("utf-8"))
    for written in (cpp, ours_dcf):
        back = read_description(written)
        mine = {(e.index, e.sub): ours(e, back.node_id) for e in back.entries}
        theirs = dumped(written, None)
        assert mine == {k: {f: theirs[k][f] for f in fields} for k, fields in mine.items()}, written.name
    assert {e.od: e.parameter_value.value for e in read_description(ours_dcf).entries
            if e.parameter_value is not None} == values
