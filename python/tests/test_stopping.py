"""Every way out of a move, a power-state walk or a ``with drive.motion()``
block leaves the axis at rest: a timeout, an exception, Ctrl-C (SIGINT to a
child Python), the end of the block. At rest is checked the way a user
would: on a new link, twice 0.5 s apart. Also halt() and quick_stop() on
their own, and a stop that cannot be made saying so."""
from __future__ import annotations

import select
import signal
import subprocess
import sys
import textwrap
import time
from typing import Callable, Iterator

import pytest

import tarvel
from conftest import Sim, child_env, library_path
from tarvel import cia402

SPEED = 90  # deg/s: 45 deg in the 0.5 s between the two looks


def enabled_and_slow(drive: tarvel.Drive) -> None:
    drive.operation_mode = 1
    drive.enable()
    drive.set_profile_speed(SPEED)


def moving(drive: tarvel.Drive) -> None:
    drive.move_to(3600, wait=False)
    deadline = time.monotonic() + 5
    while drive.speed == 0:
        assert time.monotonic() < deadline, "the axis did not start"
        time.sleep(0.02)


def assert_at_rest(lib: tarvel.Library, port: str) -> None:
    """On a link of its own: no speed and the same position twice, 0.5 s apart."""
    with tarvel.Link.serial(port, library=lib) as link:
        drive = link.drive(1)
        first = drive.position, drive.speed
        time.sleep(0.5)
        second = drive.position, drive.speed
    assert first[1] == 0 and second == first, f"the axis moves: {first} then {second} (deg, deg/s)"


@pytest.fixture
def commanded() -> Iterator[Sim]:
    """A simulated drive that takes fault commands on standard input."""
    s = Sim(commands=True)
    yield s
    s.stop()


@pytest.fixture
def start_sim() -> Iterator[Callable[..., Sim]]:
    """start_sim(*options): a simulated drive with those options, stopped at the end."""
    sims: list[Sim] = []

    def start(*options: str) -> Sim:
        sims.append(Sim(args=["--serial", "--node", "1", *options]))
        return sims[-1]

    yield start
    for s in sims:
        s.stop()


Ways = Callable[[tarvel.Drive, Sim, pytest.MonkeyPatch], None]


def move_times_out(drive: tarvel.Drive, sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    with pytest.raises(tarvel.TarvelTimeoutError, match=r"^target 3600 deg not reached within 0\.5 s \(at \d+ deg\)$"):
        drive.move_to(3600, timeout=0.5)


def walk_gets_no_answer(drive: tarvel.Drive, sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    moving(drive)
    sim.command("--silent --count 1")  # the walk's first look gets no answer
    with pytest.raises(tarvel.TarvelTimeoutError, match="^no acknowledge from device$"):
        drive.set_state("SWITCHED ON")


def walk_times_out(drive: tarvel.Drive, sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    moving(drive)
    # A drive that seems to pass through a state by itself: the walk sends
    # nothing and waits for it until its time is up.
    monkeypatch.setattr(cia402, "next_command", lambda *_: None)
    with pytest.raises(tarvel.TarvelTimeoutError, match="^the drive did not reach SWITCHED ON within 0.3 s"):
        drive.set_state("SWITCHED ON", timeout=0.3)


def motion_block_raises(drive: tarvel.Drive, sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    with pytest.raises(TimeoutError, match="^the program gave up$"):
        with drive.motion():
            moving(drive)
            raise TimeoutError("the program gave up")


def motion_block_ends(drive: tarvel.Drive, sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    with drive.motion() as same:
        assert same is drive
        moving(drive)


WAYS_OUT: dict[str, Ways] = {
    "move_to-timeout": move_times_out,
    "walk-no-answer": walk_gets_no_answer,
    "walk-timeout": walk_times_out,
    "motion-exception": motion_block_raises,
    "motion-end": motion_block_ends,
}


@pytest.mark.parametrize("way_out", WAYS_OUT.values(), ids=WAYS_OUT.keys())
def test_the_way_out_leaves_the_axis_at_rest(way_out: Ways, lib: tarvel.Library, commanded: Sim,
                                             monkeypatch: pytest.MonkeyPatch):
    with tarvel.Drive.serial(commanded.port, 115200, library=lib) as drive:
        enabled_and_slow(drive)
        way_out(drive, commanded, monkeypatch)
        monkeypatch.undo()
        assert drive.state == "OPERATION ENABLED", "halt keeps the drive enabled"
    assert_at_rest(lib, commanded.port)


# The child makes the axis move, says what it does next, and does it until
# the parent's SIGINT; the KeyboardInterrupt must reach its end.
CHILD = textwrap.dedent("""
    import sys, time, tarvel
    drive = tarvel.Drive.serial(sys.argv[1], 115200)
    drive.operation_mode = 1
    drive.enable()
    drive.set_profile_speed(%d)
    case = sys.argv[2]
    try:
        if case == "move_to":
            print("moving", flush=True)
            drive.move_to(3600)
        elif case == "walk":
            drive.move_to(3600, wait=False)
            print("moving", flush=True)
            sys.stdin.readline()  # the drive answers slowly now
            print("walking", flush=True)
            drive.set_state("READY TO SWITCH ON")
        elif case == "motion":
            with drive.motion():
                drive.move_to(3600, wait=False)
                print("moving", flush=True)
                while True:
                    time.sleep(0.01)
        print("not interrupted", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
        sys.exit(130)
""" % SPEED)


def read_line(proc: subprocess.Popen[str], timeout_s: float = 20) -> str:
    assert proc.stdout
    ready, _, _ = select.select([proc.stdout], [], [], timeout_s)
    assert ready, f"the child printed nothing within {timeout_s} s"
    return proc.stdout.readline().strip()


@pytest.mark.parametrize("case", ["move_to", "walk", "motion"])
def test_ctrl_c_leaves_the_axis_at_rest(case: str, lib: tarvel.Library, commanded: Sim):
    child = subprocess.Popen([sys.executable, "-c", CHILD, commanded.port, case], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=child_env(TARVEL_LIBRARY=str(library_path())))
    try:
        said = read_line(child)
        assert said == "moving", child.communicate(timeout=10)
        if case == "walk":
            # The walk's first look is answered byte by byte over about 2 s, so
            # that Ctrl-C comes while the walk runs, before it writes a command.
            commanded.command("--split 1,1,1,1,1,1,1,1,1 --split-pause-ms 200 --count 1")
            assert child.stdin
            child.stdin.write("go\n")
            child.stdin.flush()
            assert read_line(child) == "walking"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        assert read_line(child) == "interrupted"
        assert child.wait(timeout=30) == 130
    finally:
        if child.poll() is None:
            child.kill()
        child.communicate(timeout=10)
    assert_at_rest(lib, commanded.port)


def test_halt_holds_enabled_and_the_next_move_goes(drive: tarvel.Drive):
    enabled_and_slow(drive)
    moving(drive)
    at = drive.halt()
    assert drive.speed == 0 and drive.position == at
    assert drive.state == "OPERATION ENABLED"
    assert drive.read("controlword") & 0x0100, "halt stays set"
    drive.move_to(at + 10, timeout=10)  # clears the halt
    assert abs(drive.position - (at + 10)) <= 1


def test_quick_stop(drive: tarvel.Drive):
    enabled_and_slow(drive)
    moving(drive)
    at = drive.quick_stop()
    assert drive.speed == 0 and drive.position == at
    # The simulator's quick stop option code (2) switches off once at rest.
    assert drive.state == "SWITCH ON DISABLED"


def test_a_drive_that_ignores_halt_gets_quick_stop(start_sim: Callable[..., Sim], lib: tarvel.Library):
    sim = start_sim("--ignore-halt")
    with tarvel.Drive.serial(sim.port, library=lib) as drive:
        enabled_and_slow(drive)
        moving(drive)
        start = time.monotonic()
        at = drive.halt()
        waited = time.monotonic() - start
        assert drive.speed == 0 and drive.position == at
        assert drive.state == "SWITCH ON DISABLED"
        assert 2 < waited < 10, f"quick stop after {waited:.1f} s, not after the 3 s of halt"
    assert_at_rest(lib, sim.port)


def test_a_stop_that_cannot_be_made_says_so(lib: tarvel.Library, commanded: Sim):
    with tarvel.Drive.serial(commanded.port, library=lib) as drive:
        enabled_and_slow(drive)
        moving(drive)
        commanded.command("--silent")  # no answer any more
        with pytest.raises(tarvel.TarvelError) as info:
            drive.set_state("READY TO SWITCH ON")
        assert str(info.value) == ("the axis may still be moving: halt failed: no acknowledge from device; "
                                   "quick stop failed: no acknowledge from device")
        assert isinstance(info.value.__cause__, tarvel.TarvelTimeoutError)
        # The drive heard the requests without answering: it may well have
        # stopped, but nothing here could know.
        commanded.command("clear")
        drive.halt()
    assert_at_rest(lib, commanded.port)


@pytest.mark.parametrize("fault, code, meaning", [
    ("0x2310", 0x2310, "continuous over-current"),
    ("0x2311", 0x2311, "current, device output side"),  # not in the table: its class
    ("0x7121", 0x7121, "motor blocked"),
])
def test_fault_errors_carry_the_error_code(fault: str, code: int, meaning: str, start_sim: Callable[..., Sim],
                                           lib: tarvel.Library):
    with tarvel.Drive.serial(start_sim("--fault", fault).port, library=lib) as drive:
        shown = f"error code 0x{code:04X} {meaning}"
        for call in (lambda: drive.move_to(90), lambda: drive.enable()):
            with pytest.raises(tarvel.DriveFaultError) as info:
                call()
            assert (info.value.error_code, info.value.error_meaning) == (code, meaning)
            assert str(info.value) == f"the drive is in FAULT (statusword 0x0208, {shown}); call fault_reset() first"


def test_fault_error_without_a_readable_error_code(start_sim: Callable[..., Sim], lib: tarvel.Library):
    sim = start_sim("--fault", "0x2310", "--abort", "0x603F:00=0x06020000")
    with tarvel.Drive.serial(sim.port, library=lib) as drive:
        with pytest.raises(tarvel.DriveFaultError) as info:
            drive.enable()
        assert info.value.error_code is None and info.value.error_meaning is None
        assert "(statusword 0x0208, error code not readable: 0x06020000)" in str(info.value)
