"""Drive.pcan and Drive.cxcan against the simulated drive on the virtual CAN
bus, through the test and demo variant of the library (libtarvel_sim), whose
simulated PCAN-Basic and VCI libraries find the hub through
TARVEL_SIM_CAN_HUB in this process's environment."""
from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Callable, Iterator

import pytest

import tarvel
from conftest import Sim, wait_until

NODE = 1
SILENT_NODE = 4  # takes requests, sends no answer

OPENERS: dict[str, Callable[[tarvel.Library], tarvel.Drive]] = {
    "pcan": lambda lib: tarvel.Drive.pcan("USB0", "500K", node=NODE, library=lib),
    "cxcan": lambda lib: tarvel.Drive.cxcan("CAN1", "500K", node=NODE, library=lib),
}


@pytest.fixture
def can_bus() -> Iterator[str]:
    """A hub, drive NODE and the silent drive SILENT_NODE on it; the hub's address."""
    hub = Sim(args=["--can-hub", "0"])
    drives = []
    before = os.environ.get("TARVEL_SIM_CAN_HUB")
    try:
        drives.append(Sim(args=["--can", hub.port, "--node", str(NODE)]))
        drives.append(Sim(args=["--can", hub.port, "--node", str(SILENT_NODE), "--silent"]))
        os.environ["TARVEL_SIM_CAN_HUB"] = hub.port
        yield hub.port
    finally:
        if before is None:
            os.environ.pop("TARVEL_SIM_CAN_HUB", None)
        else:
            os.environ["TARVEL_SIM_CAN_HUB"] = before
        for d in reversed(drives):
            d.stop()
        hub.stop()


@pytest.fixture(params=sorted(OPENERS))
def can_drive(request, sim_lib: tarvel.Library, can_bus: str) -> Iterator[tarvel.Drive]:
    with OPENERS[request.param](sim_lib) as d:
        yield d
    assert sim_lib.outstanding == 0


def test_object_access(can_drive: tarvel.Drive):
    assert can_drive.name == "Tarvel simulated servo drive"
    can_drive.write(0x606000, "I8", -3)
    assert can_drive.read("0x6060:00", "I8") == -3
    can_drive.write(0x606000, "I8", 1)
    assert can_drive.operation_mode == 1
    assert can_drive.read("0x2110:06", "U32") >= 0
    for text in ("", "seven b", "x" * 300):
        can_drive.write_text(0x210000, text)
        assert can_drive.read_text(0x210000) == text


def test_move(can_drive: tarvel.Drive):
    can_drive.operation_mode = 1
    can_drive.enable()
    can_drive.move_to(90, wait=False)
    assert wait_until(lambda: can_drive.position == 90, timeout_s=10)
    assert can_drive.statusword & 0x0400, "target reached"
    can_drive.disable()


@pytest.mark.parametrize("kind", sorted(OPENERS))
def test_silent_drive_fails_and_the_link_stays_usable(kind: str, sim_lib: tarvel.Library, can_bus: str):
    with OPENERS[kind](sim_lib) as drive:
        with pytest.raises(tarvel.TarvelError, match="no acknowledge from device"):
            _ = drive.link.drive(SILENT_NODE).statusword
        assert drive.name == "Tarvel simulated servo drive"


@pytest.mark.parametrize("open_bad, message", [
    (lambda lib: tarvel.Drive.pcan("usb0", "500K", library=lib), "invalid USB bus: usb0"),
    (lambda lib: tarvel.Drive.pcan("USB0", "500k", library=lib), "invalid rate: 500k"),
    (lambda lib: tarvel.Drive.cxcan("CAN1", "1M", library=lib), "invalid rate: 1M"),
], ids=["pcan-bus", "pcan-rate", "cxcan-rate"])
def test_failed_create_keeps_the_session(open_bad, message: str, sim_lib: tarvel.Library, can_bus: str):
    with OPENERS["pcan"](sim_lib) as drive:
        with pytest.raises(tarvel.TarvelError, match=f"^{re.escape(message)}$"):
            open_bad(sim_lib)
        assert sim_lib.last_error() == message
        assert drive.name == "Tarvel simulated servo drive"


def test_cxcan_port_is_judged_when_it_sends(sim_lib: tarvel.Library, can_bus: str):
    with tarvel.Drive.cxcan("CAN3", "500K", library=sim_lib) as drive:
        with pytest.raises(tarvel.TarvelError, match="invalid can port"):
            _ = drive.statusword


@pytest.mark.parametrize("kind, name", [("pcan", r"USB\d+"), ("PCAN", r"USB\d+"), ("cxcan", r"CAN[12]")],
                         ids=["pcan", "PCAN", "cxcan"])
def test_list_ports(kind: str, name: str, sim_lib: tarvel.Library):
    # Attached adapters only: the simulated bus is no adapter, so on a
    # machine without any the lists are empty.
    ports = sim_lib.list_ports(kind)
    assert isinstance(ports, list)
    assert all(re.fullmatch(name, p) for p in ports), ports
    with pytest.raises(tarvel.TarvelError, match="^invalid type: PEAK$"):
        sim_lib.list_ports("peak")


def test_product_library_carries_no_simulated_adapter(lib: tarvel.Library):
    # The first CAN create of the process names the missing file; a failed
    # first use is final, so a later one says the library is not initialised.
    with pytest.raises(tarvel.TarvelError, match="read embedded dll failed: |pcan lib not initialized"):
        tarvel.Drive.pcan("USB0", "500K", library=lib)
