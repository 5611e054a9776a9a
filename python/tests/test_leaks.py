"""No result text leaks: the binding is run in a child Python with the
sanitizer build of the library and LeakSanitizer, and the leak report must
not hold a single allocation made by the library (Python's own leaks at
exit are not ours and are ignored)."""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from conftest import REPO

ASAN_LIBRARY = Path(os.environ.get("TARVEL_ASAN_LIBRARY", REPO / "build" / "linux-asan" / "src" / "libtarvel.so"))

CHILD = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    import tarvel
    lib = tarvel.Library(sys.argv[2])
    drive = tarvel.Drive.serial(sys.argv[3], library=lib)
    for call in (lambda: drive.name, lambda: drive.statusword, lambda: drive.position, lambda: drive.speed,
                 lambda: drive.torque, lambda: drive.read("0x6041:00", "U16"), lambda: drive.move_to(0),
                 lambda: drive.read(0x604100, "bad"), lambda: drive.set_cmd_q_max(-1),
                 lambda: lib.list_ports("serial"), lambda: lib.list_ports("nothing")):
        try:
            call()
        except tarvel.TarvelError:
            pass
    if sys.argv[4] == "leak":
        lib._lib.read_statusword(1)  # a result never handed to free_string
    drive.close()
""")


def asan_runtime() -> str:
    out = subprocess.run(["gcc", "-print-file-name=libasan.so"], capture_output=True, text=True, check=False)
    path = out.stdout.strip()
    return path if out.returncode == 0 and os.path.isabs(path) else ""


def run_child(sim_port: str, mode: str, tmp_path: Path) -> str:
    log = tmp_path / f"lsan-{mode}"
    env = dict(os.environ,
               LD_PRELOAD=asan_runtime(),
               ASAN_OPTIONS=f"detect_leaks=1:log_path={log}:exitcode=0",
               TARVEL_LIBRARY=str(ASAN_LIBRARY))
    subprocess.run([sys.executable, "-c", CHILD, str(REPO / "python"), str(ASAN_LIBRARY), sim_port, mode],
                   env=env, check=True, timeout=120, capture_output=True)
    return "".join(p.read_text(errors="replace") for p in tmp_path.glob(f"lsan-{mode}*"))


def library_leaks(report: str) -> list[str]:
    """The leak records whose allocation stack passes through the library."""
    records = report.split("\n\n")
    return [r for r in records if "leak of" in r and ("tarvel::" in r or "libtarvel" in r)]


@pytest.mark.skipif(not ASAN_LIBRARY.is_file(), reason="sanitizer build of the library not built")
@pytest.mark.skipif(not asan_runtime(), reason="libasan not found")
def test_no_result_text_leaks(sim, tmp_path: Path):
    # The check itself must see a leak when there is one.
    leaked = library_leaks(run_child(sim.port, "leak", tmp_path))
    assert len(leaked) == 1 and "ToCString" in leaked[0], leaked
    assert library_leaks(run_child(sim.port, "clean", tmp_path)) == []
