"""Every wrapper once against the simulator, the errors they raise, and
that every result text received is handed back to free_string."""
from __future__ import annotations

import math
import re
import time

import pytest

import tarvel
from conftest import wait_until

NO_SESSION = "no session, create port first"


def round_half_away(x: float) -> int:
    """Rounding as the library does it (halves away from zero), unlike Python's round."""
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


READ_CALLS = ["read_encoder_ppr", "read_pos_actual", "read_speed_real", "read_torque", "read_torque_coefficient",
              "read_damping", "read_stiffness", "read_operation_mode_buffer", "read_statusword", "read_iq",
              "read_max_current"]


def test_without_session_every_drive_call_raises(lib: tarvel.Library):
    lib.close_session()
    for call in READ_CALLS:
        with pytest.raises(tarvel.LinkClosedError, match=f"^{NO_SESSION}$"):
            lib.read(call, 1)
    with pytest.raises(tarvel.LinkClosedError, match=f"^{NO_SESSION}$"):
        lib.set("set_target_position", 1, 90)
    assert lib.last_error() == NO_SESSION
    assert lib.outstanding == 0


def test_a_closed_link_refuses_every_drive_call(lib: tarvel.Library, sim):
    link = tarvel.Link.serial(sim.port, library=lib)
    drive = link.drive(1)
    link.close()
    closed = f"^serial link {re.escape(sim.port)} is closed$"
    reads = ["encoder_ppr", "position", "speed", "torque", "torque_coefficient", "damping", "stiffness",
             "operation_mode", "statusword", "iq", "max_current", "name", "state"]
    for attr in reads:
        with pytest.raises(tarvel.LinkClosedError, match=closed):
            getattr(drive, attr)
    with pytest.raises(tarvel.LinkClosedError, match=closed):
        drive.move_to(90, wait=False)
    with pytest.raises(tarvel.LinkClosedError, match=closed):
        link.drive(2)
    assert lib.outstanding == 0


def test_object_access(drive: tarvel.Drive, lib: tarvel.Library):
    assert drive.name == "Tarvel simulated servo drive"
    assert isinstance(drive.read("0x6041:00", "U16"), int)
    drive.write(0x606000, "I8", 3)
    assert drive.read(0x606000, "I8") == 3
    assert lib.read_int(1, 0x606000, "Int8") == 3
    drive.write_text(0x210000, 'a "quoted" <text> of more than seven bytes')
    assert drive.read_text("0x2100:00") == 'a "quoted" <text> of more than seven bytes'
    lib.write_int(1, 0x606000, "I8", 1)
    assert drive.operation_mode == 1


def test_every_read_call(drive: tarvel.Drive):
    values = {
        "encoder_ppr": drive.encoder_ppr, "position": drive.position, "speed": drive.speed,
        "torque": drive.torque, "torque_coefficient": drive.torque_coefficient, "damping": drive.damping,
        "stiffness": drive.stiffness, "operation_mode": drive.operation_mode, "statusword": drive.statusword,
        "iq": drive.iq, "max_current": drive.max_current,
    }
    for name, value in values.items():
        assert isinstance(value, int), name
    assert values["encoder_ppr"] > 0
    assert drive.read_with_unit("read_pos_actual").unit == "deg"
    assert drive.read_with_unit("read_speed_real").unit == "deg/s"
    assert drive.read_with_unit("read_torque").unit == "Nm"
    assert drive.read_with_unit("read_iq").unit == "Arms"
    assert drive.read_with_unit("read_max_current").unit == "AP"


def test_every_set_call(drive: tarvel.Drive):
    drive.set_position_p(12)
    assert drive.read(0x60FB01, "I16") == 12
    drive.set_speed_p(34)
    assert drive.read(0x60F901, "U16") == 34
    drive.set_speed_i(300)
    assert drive.read(0x60F902, "U16") == 300
    assert drive.read(0x60F907, "U16") == 300
    drive.stiffness = -3
    assert drive.read(0x60FB13, "I32") == -3000
    assert drive.stiffness == -3
    drive.damping = 2
    assert drive.read(0x607D01, "I32") == 20000
    drive.set_damping(1)
    drive.set_stiffness(1)
    drive.set_cmd_q_max(2048)
    assert drive.read(0x607300, "U16") == 2048
    k, m = drive.torque_coefficient, drive.read(0x651003, "U16")
    drive.set_max_torque(4)
    assert drive.read(0x607300, "U16") == round_half_away(100 * math.sqrt(4) * 2048 / k / (m // 10)) % 65536
    r = drive.encoder_ppr
    drive.set_profile_speed(360)
    assert drive.read(0x608100, "U32") == round_half_away(r * 360 * 512 / 6 / 1875)
    drive.set_profile_acc(720)
    drive.set_profile_dec(360)
    assert drive.read(0x608300, "U32") == round_half_away(r * (360 * 720 * 65536) / 4000 / 1000)
    assert drive.read(0x608400, "U32") == round_half_away(r * (360 * 360 * 65536) / 4000 / 1000)
    drive.set_operation_mode(1)
    assert drive.operation_mode == 1
    drive.set_controlword(0x06)


def test_errors_raise_with_the_library_text(drive: tarvel.Drive, lib: tarvel.Library):
    cases = [
        (lambda: drive.read(0x604100, "Integer16"), "invalid data type: Integer16"),
        (lambda: drive.set_cmd_q_max(2049), "q_max out of range, min 0, max 2048"),
        (lambda: drive.set_max_torque(-4), "torque must not be negative"),
        (lambda: lib.list_ports("rs232"), "invalid type: RS232"),
    ]
    for call, text in cases:
        with pytest.raises(tarvel.TarvelError) as info:
            call()
        assert str(info.value) == text
        assert lib.last_error() == text
    lib.clear_last_error()
    assert lib.last_error() == ""


def test_enable_move_and_read_back(drive: tarvel.Drive):
    drive.operation_mode = 1
    drive.enable()
    assert drive.statusword & 0x6F == 0x27  # operation enabled
    drive.move_to(90, wait=False)
    assert wait_until(lambda: drive.position == 90, timeout_s=20)
    drive.disable()
    assert drive.statusword & 0x6F == 0x21  # ready to switch on


def test_reboot_and_back(drive: tarvel.Drive):
    start = time.monotonic()
    drive.reboot()
    assert time.monotonic() - start >= 1.5
    assert wait_until(lambda: _answers(drive), timeout_s=10)
    assert drive.name == "Tarvel simulated servo drive"


def _answers(drive: tarvel.Drive) -> bool:
    try:
        drive.statusword
        return True
    except tarvel.TarvelError:
        return False


def test_context_manager_closes_the_session(lib: tarvel.Library, sim):
    with tarvel.Drive.serial(sim.port, library=lib) as drive:
        assert drive.statusword >= 0
    with pytest.raises(tarvel.LinkClosedError, match="is closed$"):
        drive.statusword
    with pytest.raises(tarvel.LinkClosedError, match=NO_SESSION):
        lib.read("read_statusword", 1)


def test_every_result_is_freed(drive: tarvel.Drive, lib: tarvel.Library):
    before = lib.results_received
    drive.statusword
    with pytest.raises(tarvel.TarvelError):
        drive.set_cmd_q_max(-1)
    drive.read_text(0x100800)
    lib.list_ports("serial")
    # One result text per call, and none outstanding after it returned or raised.
    assert lib.results_received - before == 4
    assert lib.outstanding == 0


