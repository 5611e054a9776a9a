"""One link is the session; drives by node on it; a replaced or closed link
refuses every call and never reaches the drive of the link after it."""
from __future__ import annotations

import re
import threading
from typing import Iterator

import pytest

import tarvel
from conftest import CanBus, Sim

MODE = 0x606000


@pytest.fixture
def two_sims() -> Iterator[tuple[Sim, Sim]]:
    a, b = Sim(), Sim()
    yield a, b
    a.stop()
    b.stop()


def test_a_new_link_closes_the_old_one_and_names_it(lib: tarvel.Library, two_sims: tuple[Sim, Sim]):
    a, b = two_sims
    first = tarvel.Drive.serial(a.port, 115200, library=lib)
    first.write(MODE, "I8", 3)
    second = tarvel.Drive.serial(b.port, library=lib)
    second.write(MODE, "I8", -5)
    assert first.link.closed and not second.link.closed
    message = f"^serial link {re.escape(a.port)} at 115200 baud is closed: replaced by serial link {re.escape(b.port)}$"
    for use in (lambda: first.statusword, lambda: first.read(MODE, "I8"), lambda: first.write(MODE, "I8", 1),
                lambda: first.read_text(0x100800), lambda: first.set_operation_mode(1), lambda: first.state):
        with pytest.raises(tarvel.LinkClosedError, match=message):
            use()
    # The refused write reached neither drive.
    assert second.read(MODE, "I8") == -5
    second.close()
    # Closing the replaced one does nothing to the session.
    first.close()
    with tarvel.Link.serial(a.port, library=lib) as again:
        assert again.drive(1).read(MODE, "I8") == 3


def test_failed_open_keeps_the_link(lib: tarvel.Library, sim: Sim):
    with tarvel.Link.serial(sim.port, library=lib) as link:
        with pytest.raises(tarvel.TarvelError, match="^Serial port not found$"):
            tarvel.Link.serial("/dev/tarvel-no-such-port", library=lib)
        assert not link.closed
        assert link.drive(1).name == "Tarvel simulated servo drive"


def test_drive_of_a_link_in_a_with_block_leaves_the_link_open(lib: tarvel.Library, sim: Sim):
    with tarvel.Drive.serial(sim.port, library=lib) as outer:
        with outer.link.drive(2) as inner:
            assert inner.node == 2
        assert outer.statusword >= 0
    assert outer.link.closed


def test_the_same_drive_object_per_node(lib: tarvel.Library, sim: Sim):
    with tarvel.Link.serial(sim.port, library=lib) as link:
        assert link.drive(1) is link.drive(1)
        assert link.drive(1) is not link.drive(2)


def test_plain_create_closes_the_link_too(lib: tarvel.Library, two_sims: tuple[Sim, Sim]):
    a, b = two_sims
    link = tarvel.Link.serial(a.port, library=lib)
    lib.create_serial_port(b.port)
    with pytest.raises(tarvel.LinkClosedError, match=re.escape(f"replaced by create_serial_port({b.port!r}, 0)")):
        _ = link.drive(1).statusword
    lib.close_session()


def test_library_objects_of_one_file_share_the_session(two_sims: tuple[Sim, Sim], lib: tarvel.Library):
    a, b = two_sims
    other = tarvel.Library(lib.path)
    link = tarvel.Link.serial(a.port, library=lib)
    with tarvel.Link.serial(b.port, library=other):
        with pytest.raises(tarvel.LinkClosedError):
            _ = link.drive(1).statusword


def test_calls_racing_a_new_link_never_reach_its_drive(lib: tarvel.Library, two_sims: tuple[Sim, Sim]):
    a, b = two_sims
    old = tarvel.Link.serial(a.port, library=lib)
    old.drive(1).write(MODE, "I8", 3)
    seen: list[object] = []
    started, stop = threading.Event(), threading.Event()

    def reader() -> None:
        drive = old.drive(1)
        while not stop.is_set():
            try:
                seen.append(drive.read(MODE, "I8"))
            except tarvel.LinkClosedError:
                return
            finally:
                started.set()

    t = threading.Thread(target=reader)
    t.start()
    assert started.wait(10)
    new = tarvel.Link.serial(b.port, library=lib)
    new.drive(1).write(MODE, "I8", -7)
    t.join(10)
    ended_by_itself = not t.is_alive()
    stop.set()
    t.join(10)
    assert ended_by_itself, "the old link's drive kept answering after the new link opened"
    assert seen and set(seen) == {3}, "a call of the old link was answered by the new link's drive"
    assert new.drive(1).read(MODE, "I8") == -7
    new.close()


@pytest.mark.parametrize("open_link, bad_nodes", [
    ("serial", [-1, 256]),
    ("pcan", [0, 128, -1]),
], ids=["serial", "can"])
def test_node_numbers_of_each_link(open_link: str, bad_nodes: list[int], lib: tarvel.Library, sim_lib: tarvel.Library,
                                   sim: Sim, bus_hub: CanBus):
    bus_hub.add_drive(1)
    link = tarvel.Link.serial(sim.port, library=lib) if open_link == "serial" \
        else tarvel.Link.pcan("USB0", "500K", library=sim_lib)
    with link:
        before = link.library.results_received
        for node in bad_nodes:
            with pytest.raises(tarvel.ArgumentError, match="node on a .* link must be within"):
                link.drive(node)
        with pytest.raises(tarvel.ArgumentTypeError):
            link.drive(True)  # type: ignore[arg-type]
        assert link.library.results_received == before
        assert link.drive(1).statusword >= 0


def test_two_drives_share_one_can_link(sim_lib: tarvel.Library, bus_hub: CanBus):
    bus_hub.add_drive(1)
    bus_hub.add_drive(2)
    with tarvel.Link.pcan("USB0", "500K", library=sim_lib) as link:
        left, right = link.drive(1), link.drive(2)
        left.write("modes_of_operation", 1)
        right.write("modes_of_operation", 3)
        assert (left.operation_mode, right.operation_mode) == (1, 3)
        left.write_text(0x210000, "left axis")
        right.write_text(0x210000, "right axis")
        assert (left.read_text(0x210000), right.read_text(0x210000)) == ("left axis", "right axis")
        with pytest.raises(tarvel.TarvelTimeoutError, match="^no acknowledge from device$"):
            link.drive(3).read("statusword")


def test_drive_needs_its_link(lib: tarvel.Library):
    with pytest.raises(tarvel.ArgumentTypeError, match=r"use link\.drive\(node\)"):
        tarvel.Drive(2)  # type: ignore[arg-type]


def test_list_ports_without_an_instance(lib: tarvel.Library):
    assert tarvel.list_ports("pcan", library=lib) == lib.list_ports("pcan")
    with pytest.raises(tarvel.ArgumentError, match="^invalid type: PEAK$"):
        tarvel.list_ports("peak", library=lib)
