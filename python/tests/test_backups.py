"""A drive's objects by the names and types of its description, and its
parameters saved and loaded back (tarvel.backups), against the drive
simulator on a pty: the built-in drive and one made from a file (--eds)."""
from __future__ import annotations

import json
import signal
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Iterator

import pytest

import tarvel
from conftest import REPO, Sim, child_env, eds_tool, library_path, python_canopen

SMALL_DRIVE = REPO / "tests" / "sim" / "fixtures" / "small_drive.dcf"

# Five parameters of the built-in drive, each of another type, and a value other than its power-on value.
CHANGED = {
    "Profile velocity": 1000,
    "Speed loop P gain": 7,
    "Position loop P gain": -20,
    "Quick stop option code": 6,
    "Manufacturer device name": "spare drive",
}


def change(drive: tarvel.Drive) -> None:
    for name, value in CHANGED.items():
        drive.write_value(name, value)


def originals(drive: tarvel.Drive) -> dict[str, object]:
    return {name: drive.read_value(name) for name in CHANGED}


@pytest.fixture
def commanded(lib: tarvel.Library) -> Iterator[tuple[Sim, tarvel.Drive]]:
    """The built-in drive, with fault commands on its standard input."""
    sim = Sim(commands=True)
    try:
        with tarvel.Drive.serial(sim.port, 115200, library=lib) as d:
            yield sim, d
    finally:
        sim.stop()


def test_round_trip_backup_change_restore_diff(drive: tarvel.Drive, tmp_path: Path):
    before = originals(drive)
    dcf = tmp_path / "drive 1.dcf"
    backed_up = drive.backup(dcf)
    assert backed_up.ok, backed_up
    assert len(backed_up.done) == len([e for e in drive.objects if e.readable]), "every readable object"
    assert not backed_up.skipped

    change(drive)
    assert sorted(str(d.entry) for d in drive.diff(dcf).differences) == sorted(
        str(drive.description.find_name(name)) for name in CHANGED)

    restored = drive.restore(dcf)
    assert restored.ok, restored
    assert [str(s) for s in restored.skipped] == [
        "0x6040:00 Controlword: the controlword commands the drive: restore does not write it"]
    written = {e.full_name for e in restored.done}
    assert {drive.description.find_name(name).full_name for name in CHANGED} <= written
    in_file = [e.od for e in tarvel.read_description(dcf).entries]
    places = [in_file.index(e.od) for e in restored.done]
    assert places == sorted(places), "in file order"
    after = drive.diff(dcf)
    assert after.ok and not after.differences, after
    assert originals(drive) == before


def test_the_backup_is_a_dcf_the_peers_read_alike(drive: tarvel.Drive, tmp_path: Path):
    dcf = tmp_path / "backup.dcf"
    report = drive.backup(dcf)
    read = {e.od: drive.read_value(e.od) for e in report.done}  # the drive is idle: what the backup read
    # The C++ reader of the tree.
    run = subprocess.run([str(eds_tool()), "dump", str(dcf)], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    dumped = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if "entry" in record:
            dumped[record["entry"]["index"] << 8 | record["entry"]["sub"]] = record["entry"]["value"]
        else:
            assert record["device"]["node_id"] == 1
    for od, value in read.items():
        want = {"bytes": value.encode().hex()} if isinstance(value, str) else value
        assert dumped[od] == want, f"0x{od:06X}"
    # python-canopen's importer.
    peer = python_canopen()
    if peer is None:
        pytest.skip("python-canopen not found")
    script = textwrap.dedent(f"""
        import json, sys
        sys.path.insert(0, {str(peer)!r})
        import canopen
        od = canopen.import_od({str(dcf)!r})
        print(json.dumps({{str(v.index << 8 | v.subindex): v.value for o in od.values()
                          for v in (o.values() if hasattr(o, "values") else [o])
                          if v.value is not None}}))
        """)
    run = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    theirs = {int(k): v for k, v in json.loads(run.stdout).items()}
    assert {od: theirs.get(od) for od in read} == read


def test_a_drive_made_from_a_file_by_its_names_and_types(lib: tarvel.Library, tmp_path: Path):
    sim = Sim(args=["--serial", "--eds", str(SMALL_DRIVE)])
    try:
        with tarvel.Link.serial(sim.port, 115200, library=lib) as link:
            d = link.drive(1, eds=SMALL_DRIVE)
            assert d.read("Speed limit") == 2000, "the DCF's ParameterValue"
            assert d.read("0x2001:00") == -5, "the type from the file: INTEGER8"
            assert d.read("Identity object.Product code") == 0x101, "$NODEID+0x100 at node 1"
            assert d.read_value("Gain") == 1.5
            assert d.read_value("Serial") == b"\x01\x02\x03"
            assert d.read_value("Enabled") == 1
            assert d.read_text("Manufacturer device name") == "Small drive"
            assert d.read("statusword") == 0x0240, "the short names of tarvel.OBJECTS still serve"
            with pytest.raises(tarvel.SdoAbortError) as high:
                d.write("Speed limit", 3001)
            assert (high.value.code, high.value.meaning) == (0x06090031, "value of parameter written too high "
                                                                         "(download only)")
            with pytest.raises(tarvel.SdoAbortError, match="0x06090032"):
                d.write_value("Gain", -0.5)
            with pytest.raises(tarvel.ArgumentError, match="within 0 .. 65535"):
                d.write("Speed limit", 70000)  # refused before anything is sent
            with pytest.raises(tarvel.ArgumentError, match="0x2005:00 Counter is INTEGER24: no call of the library"):
                d.read_value("Counter")
            with pytest.raises(tarvel.TarvelError, match="0x2009:00 Blob: .* cannot be read exactly"):
                d.read_value("Blob")
            with pytest.raises(tarvel.ArgumentError, match="0x2002:00 Gain is REAL32, not an integer: use "
                                                           "read_value/write_value"):
                d.read("Gain")
            with pytest.raises(tarvel.ArgumentError, match="zero byte"):
                d.write_value("Label", "x")  # UTF-16 on the bus

            dcf = tmp_path / "small.dcf"
            report = d.backup(dcf)
            assert sorted(str(s) for s in report.skipped) == [
                "0x2005:00 Counter: INTEGER24: no call of the library moves it",
                "0x2006:00 Total: UNSIGNED64: no call of the library moves it",
                "0x2007:00 Ratio: REAL64: no call of the library moves it"]
            assert [f.entry.address for f in report.failures] == ["0x2009:00", "0x200A:00"], report
            d.write("Speed limit", 2500)
            d.write_value("Serial", b"\x07")
            restored = d.restore(dcf)
            assert restored.ok, restored
            assert (d.read("Speed limit"), d.read_value("Serial")) == (2000, b"\x01\x02\x03")
    finally:
        sim.stop()


def test_an_object_that_fails_is_named_in_words_and_the_run_goes_on(commanded: tuple[Sim, tarvel.Drive],
                                                                     tmp_path: Path):
    sim, drive = commanded
    good = tmp_path / "good.dcf"
    assert drive.backup(good).ok
    change(drive)
    sim.command("--abort 0x6081:00=0x08000020")
    restored = drive.restore(good)
    assert [str(f) for f in restored.failures] == [
        "0x6081:00 Profile velocity: 0x08000020: data cannot be transferred or stored to the application"]
    assert "0x60FB:01" in [e.address for e in restored.done], "the run went on"
    compared = drive.diff(good)
    assert not compared.differences, compared
    assert [f.entry.address for f in compared.failures] == ["0x6081:00"]
    partial = tmp_path / "partial.dcf"
    backed_up = drive.backup(partial)
    assert [f.entry.address for f in backed_up.failures] == ["0x6081:00"]
    assert tarvel.read_description(partial).find(0x6081, 0).parameter_value is None, "no value for it"
    assert tarvel.read_description(partial).find(0x6083, 0).parameter_value is not None


def test_restore_refuses_a_drive_in_operation_enabled(drive: tarvel.Drive, tmp_path: Path):
    dcf = tmp_path / "b.dcf"
    drive.backup(dcf)
    drive.write_value("Profile velocity", 1000)
    drive.enable()
    try:
        with pytest.raises(tarvel.TarvelError, match="the drive is in OPERATION ENABLED; restore writes the "
                                                     "parameters of a drive at rest: disable it first"):
            drive.restore(dcf)
        assert drive.read_value("Profile velocity") == 1000, "nothing written"
    finally:
        drive.disable()


def test_restore_refuses_a_drive_whose_state_is_not_known(commanded: tuple[Sim, tarvel.Drive], tmp_path: Path):
    sim, drive = commanded
    dcf = tmp_path / "b.dcf"
    drive.backup(dcf)
    drive.write_value("Profile velocity", 1000)
    sim.command("--abort 0x6041:00=0x08000020")
    with pytest.raises(tarvel.TarvelError, match=r"the drive's state is not known \(its statusword: 0x08000020"):
        drive.restore(dcf)
    sim.command("clear")
    assert drive.read_value("Profile velocity") == 1000, "nothing written"


# Only the parameter to set, as one writes a DCF by hand: no statusword in the file.
FEW = """[DeviceInfo]
VendorName=x
[MandatoryObjects]
SupportedObjects=0
[OptionalObjects]
SupportedObjects=1
1=0x6081
[6081]
ParameterName=Profile velocity
ObjectType=0x7
DataType=0x0007
AccessType=rw
ParameterValue=2000
"""


def test_restore_of_a_file_without_the_statusword_refuses_a_drive_in_operation_enabled(drive: tarvel.Drive,
                                                                                        tmp_path: Path):
    few = tmp_path / "few.dcf"
    few.write_text(FEW)
    drive.write_value("Profile velocity", 1000)
    drive.enable()
    try:
        with pytest.raises(tarvel.TarvelError, match="the drive is in OPERATION ENABLED"):
            drive.restore(few)
        assert drive.read_value("Profile velocity") == 1000, "nothing written"
    finally:
        drive.disable()
    assert drive.restore(few).ok, "at rest it writes"
    assert drive.read_value("Profile velocity") == 2000


def test_a_backup_that_read_nothing_keeps_the_file(commanded: tuple[Sim, tarvel.Drive], tmp_path: Path):
    sim, drive = commanded
    dcf = tmp_path / "b.dcf"
    drive.backup(dcf)
    good = dcf.read_bytes()
    lacking = tmp_path / "lacking.eds"
    lacking.write_text("[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=0\n[ManufacturerObjects]\n"
                       "SupportedObjects=1\n1=0x5FFE\n[5FFE]\nParameterName=Missing\nObjectType=0x7\n"
                       "DataType=0x0006\nAccessType=ro\n")
    with pytest.raises(tarvel.TarvelError, match="no object was read; nothing was written"):
        drive.link.drive(drive.node, eds=lacking).backup(dcf)
    assert dcf.read_bytes() == good
    assert sorted(p.name for p in tmp_path.iterdir()) == ["b.dcf", "lacking.eds"]


def test_a_bad_file_for_a_drive_changes_nothing(drive: tarvel.Drive, tmp_path: Path):
    bad = tmp_path / "bad.eds"
    bad.write_text("[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n")
    with pytest.raises(tarvel.DescriptionError, match=r"bad.eds: line 4: \[MandatoryObjects\] 1: no section"):
        drive.link.drive(drive.node, eds=bad)
    assert drive.description is tarvel.description.built_in()


# A child Python restores while the drive answers slowly; Ctrl-C comes once it has begun.
RESTORE = textwrap.dedent("""
    import sys, tarvel
    with tarvel.Link.serial(sys.argv[1], 115200) as link:
        drive = link.drive(1)
        drive.restore(sys.argv[2], progress=lambda n, total, entry: print(n, entry, flush=True))
    """)


def test_ctrl_c_stops_restore_between_objects_and_says_what_was_written(commanded: tuple[Sim, tarvel.Drive],
                                                                         tmp_path: Path):
    sim, drive = commanded
    dcf = tmp_path / "b.dcf"
    drive.backup(dcf)
    change(drive)
    drive.link.close()
    sim.command("--delay-ms 100")
    child = subprocess.Popen([sys.executable, "-c", RESTORE, sim.port, str(dcf)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=child_env(TARVEL_LIBRARY=str(library_path())))
    try:
        assert child.stdout is not None
        first = child.stdout.readline()
        assert first.startswith("1 "), first + (child.stderr.read() if child.stderr else "")
        child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(timeout=5)
    # CPython ends by SIGINT (status 130) for KeyboardInterrupt itself only; for its subclass with status 1.
    assert child.returncode == 1, errors
    message = errors.strip().splitlines()[-1]
    assert message.startswith(f"tarvel.backups.RestoreInterrupted: restore of {dcf} stopped by Ctrl-C; written: "), \
        message
    sim.command("clear")
    with tarvel.Drive.serial(sim.port, 115200, library=drive.link.library) as again:
        for name, value in CHANGED.items():
            entry = again.description.find_name(name)
            if f"{entry} may have been written" in message:
                continue
            restored = f"{entry}" in message
            assert (again.read_value(name) != value) == restored, f"{entry}: {message}"
        assert not all(str(again.description.find_name(name)) in message for name in CHANGED), "stopped early"
