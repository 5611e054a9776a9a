"""The CiA 402 helpers: power states by name, the state setter walking the
state machine, fault reset, and move_to waiting for target reached."""
from __future__ import annotations

from typing import Iterator

import pytest

import tarvel
from tarvel import cia402
from conftest import Sim


@pytest.mark.parametrize("statusword, state", [
    (0x0000, "NOT READY TO SWITCH ON"), (0x0240, "SWITCH ON DISABLED"), (0x0250, "SWITCH ON DISABLED"),
    (0x0231, "READY TO SWITCH ON"), (0x0233, "SWITCHED ON"), (0x0237, "OPERATION ENABLED"),
    (0x0637, "OPERATION ENABLED"), (0x0217, "QUICK STOP ACTIVE"), (0x021F, "FAULT REACTION ACTIVE"),
    (0x0208, "FAULT"), (0x0228, "FAULT"), (0x0201, "UNKNOWN"),
])
def test_state_of_statusword(statusword: int, state: str):
    assert cia402.state_of(statusword) == state


@pytest.fixture
def drive_with_commands(lib: tarvel.Library) -> Iterator[tuple[tarvel.Drive, Sim]]:
    s = Sim(commands=True)
    try:
        with tarvel.Drive.serial(s.port, library=lib) as d:
            yield d, s
    finally:
        s.stop()


WALKS = [
    ["OPERATION ENABLED"],
    ["SWITCHED ON", "OPERATION ENABLED", "SWITCHED ON", "READY TO SWITCH ON", "SWITCH ON DISABLED"],
    ["OPERATION ENABLED", "QUICK STOP ACTIVE", "OPERATION ENABLED", "READY TO SWITCH ON"],
    ["OPERATION ENABLED", "QUICK STOP ACTIVE", "SWITCHED ON"],
    ["READY TO SWITCH ON", "OPERATION ENABLED", "SWITCH ON DISABLED"],
]


@pytest.mark.parametrize("walk", WALKS, ids=[" > ".join(w) for w in WALKS])
def test_state_setter_walks_there(drive: tarvel.Drive, walk: list[str]):
    assert drive.state == "SWITCH ON DISABLED"
    # Quick stop option 5: the drive holds in QUICK STOP ACTIVE once at rest
    # (the simulator's default, 2, goes on to SWITCH ON DISABLED by itself).
    drive.write(0x605A00, "I16", 5)
    for target in walk:
        drive.state = target.lower() if target == "SWITCHED ON" else target
        assert drive.state == target


def test_quick_stop_only_from_operation_enabled(drive: tarvel.Drive):
    with pytest.raises(tarvel.ArgumentError, match="QUICK STOP ACTIVE cannot be reached from SWITCH ON DISABLED"):
        drive.state = "QUICK STOP ACTIVE"
    assert drive.state == "SWITCH ON DISABLED"


def test_fault_stops_the_walk_until_reset(drive_with_commands: tuple[tarvel.Drive, Sim]):
    drive, sim = drive_with_commands
    drive.enable()
    sim.command("drive-fault")
    assert drive.state in ("FAULT REACTION ACTIVE", "FAULT")
    # The setter waits out the fault reaction, then refuses.
    with pytest.raises(tarvel.DriveFaultError, match="call fault_reset"):
        drive.state = "OPERATION ENABLED"
    assert drive.state == "FAULT"
    with pytest.raises(tarvel.DriveFaultError):
        drive.move_to(10)
    drive.fault_reset()
    assert drive.state == "SWITCH ON DISABLED"
    drive.fault_reset()  # nothing to reset: changes nothing
    assert drive.state == "SWITCH ON DISABLED"
    drive.enable()
    assert drive.state == "OPERATION ENABLED"


def test_a_refused_controlword_raises_its_abort(drive_with_commands: tuple[tarvel.Drive, Sim]):
    drive, sim = drive_with_commands
    # Controlword writes are aborted: the drive stays where it is.
    sim.command("--abort 0x6040:00=0x08000022")
    with pytest.raises(tarvel.SdoAbortError) as abort:
        drive.enable()
    assert abort.value.meaning == ("data cannot be transferred or stored to the application "
                                   "because of the present device state")


def test_move_to_waits_for_target_reached(drive: tarvel.Drive):
    drive.operation_mode = 1
    with pytest.raises(tarvel.TarvelError, match="move_to needs OPERATION ENABLED; the drive is in SWITCH ON DISABLED"):
        drive.move_to(90)
    drive.enable()
    drive.move_to(90, timeout=20)
    assert abs(drive.position - 90) <= 1 and drive.statusword & cia402.TARGET_REACHED
    drive.move_to(-45.0, timeout=20)
    assert abs(drive.position + 45) <= 1


def test_move_to_times_out(drive: tarvel.Drive):
    drive.operation_mode = 1
    drive.enable()
    drive.set_profile_speed(1)
    with pytest.raises(tarvel.TarvelTimeoutError, match=r"^target 3600 deg not reached within 0\.2 s \(at -?\d+ deg\)$"):
        drive.move_to(3600, timeout=0.2)
    drive.disable()
