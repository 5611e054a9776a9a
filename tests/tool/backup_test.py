"""backup, restore and diff of the tool against the simulator on a serial
link: the round trip (backup, five parameters changed, diff names them,
restore, diff shows none), python-canopen's importer reading the DCF that
backup writes, failures named in words while the run goes on, the refusal in
operation enabled, and Ctrl-C: a restore stops between objects and says what
it wrote, a backup leaves the file it would have replaced as it was."""
import os
import re
import signal
import sys
import tempfile
import time

import toolrun

args = toolrun.arguments(__doc__)
failures = toolrun.Failures()
canopen_tree = os.environ.get("TARVEL_PYTHON_CANOPEN", "")
folder = tempfile.mkdtemp()
dcf = os.path.join(folder, "drive-1.dcf")

CHANGES = [
    ("write", "Profile_velocity", "1000"),
    ("write", "Profile_acceleration", "5000"),
    ("write", "Producer_heartbeat_time", "250"),
    ("write", "Modes_of_operation", "3"),
    ("write-text", "Manufacturer_device_name", "spare drive"),
]
CHANGED = ["0x6081:00 Profile velocity", "0x6083:00 Profile acceleration", "0x1017:00 Producer heartbeat time",
           "0x6060:00 Modes of operation", "0x1008:00 Manufacturer device name"]


def run(sim, *words, timeout_s=60):
    return toolrun.tool(args, ["--serial", sim.port] + list(words), timeout_s=timeout_s)


def summary(out, action):
    m = re.search(r"^%s \S+: (\d+) objects \w+, (\d+) differ, (\d+) failed, (\d+) passed over$" % action, out.stdout, re.M)
    return tuple(int(g) for g in m.groups()) if m else None


with toolrun.Simulator(args, []) as sim:
    # ---- the round trip ------------------------------------------------------
    out = run(sim, "backup", "1", dcf)
    failures.check("backup", out.returncode == 0 and summary(out, "backup") == (62, 0, 0, 0), "backup",
                   out.stdout + out.stderr)
    words = []
    for command, name, value in CHANGES:
        words += [command, "1", name, value]
    out = run(sim, *words)
    failures.check("change", out.returncode == 0, "the changes", out.stdout + out.stderr)
    out = run(sim, "diff", "1", dcf)
    differ = re.findall(r"^  differs: (0x[0-9A-F:]+ [^:]+):", out.stdout, re.M)
    # Modes of operation display follows Modes of operation.
    failures.check("diff", out.returncode == 1 and sorted(differ) == sorted(CHANGED + ["0x6061:00 Modes of operation display"]),
                   "diff names the changes", out.stdout + out.stderr)
    out = run(sim, "restore", "1", dcf)
    failures.check("restore", out.returncode == 0 and summary(out, "restore") == (28, 0, 0, 1)
                   and "passed over: 0x6040:00 Controlword: the controlword commands the drive" in out.stdout,
                   "restore", out.stdout + out.stderr)
    out = run(sim, "diff", "1", dcf)
    failures.check("diff again", out.returncode == 0 and summary(out, "diff") == (62, 0, 0, 0), "diff shows none",
                   out.stdout + out.stderr)
    out = run(sim, "read", "1", "Profile_velocity", "read", "1", "Manufacturer_device_name")
    failures.check("values back", out.stdout == "0x6081:00 Profile velocity = 163840 (0x00028000)\n"
                   "0x1008:00 Manufacturer device name = \"Tarvel simulated servo drive\"\n", "values", out.stdout)

    # ---- python-canopen imports the backup -----------------------------------
    if canopen_tree:
        sys.path.insert(0, canopen_tree)
        import canopen

        od = canopen.import_od(dcf, node_id=1)
        failures.check("canopen", od["Profile velocity"].value == 163840 and od["Statusword"].value == 0x0240
                       and od["Manufacturer device name"].value == "Tarvel simulated servo drive"
                       and od["Identity object"]["Serial number"].value == 1 and od.node_id == 1,
                       "python-canopen reads other values",
                       repr((od["Profile velocity"].value, od["Statusword"].value, od.node_id)))
    else:
        print("python-canopen is not there (TARVEL_PYTHON_CANOPEN): its case is not run")

    # ---- an object that fails is named, and the run goes on --------------------
    with open(dcf, newline="") as f:
        text = f.read()
    broken = os.path.join(folder, "broken.dcf")
    with open(broken, "w", newline="") as f:
        f.write(re.sub(r"(\[1001\]\r\nParameterName=Error register\r\nObjectType=0x7\r\nDataType=0x0005\r\n)AccessType=ro",
                       r"\1AccessType=rw", text))
    out = run(sim, "restore", "1", broken)
    failures.check("failed object", out.returncode == 1 and summary(out, "restore") == (28, 0, 1, 1)
                   and "  failed: 0x1001:00 Error register: 0x06010002: attempt to write a read only object" in out.stdout,
                   "the failure in words, the rest written", out.stdout + out.stderr)
    # A description with objects the drive lacks and types no call moves.
    out = run(sim, "--eds", os.environ["TARVEL_SMALL_DRIVE"], "backup", "1", os.path.join(folder, "small.dcf"))
    failures.check("backup failures", out.returncode == 1 and "0x06020000: object does not exist" in out.stdout
                   and "  passed over: 0x2006:00 Total is UNSIGNED64: no call of the library moves it" in out.stdout
                   and os.path.exists(os.path.join(folder, "small.dcf")), "backup goes on", out.stdout + out.stderr)
    out = run(sim, "backup", "1", os.path.join(folder, "no", "such", "folder.dcf"))
    failures.check("unwritable", out.returncode == 1 and "cannot write" in out.stderr
                   and "nothing was written" in out.stderr and not os.path.exists(os.path.join(folder, "no")),
                   "a file that cannot be written", out.stdout + out.stderr)

    # A backup that read nothing keeps the file it would have replaced.
    elsewhere = tempfile.mkdtemp()
    lacking = os.path.join(elsewhere, "lacking.eds")
    with open(lacking, "w") as f:
        f.write("[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=0\n[ManufacturerObjects]\n"
                "SupportedObjects=1\n1=0x5FFE\n[5FFE]\nParameterName=Missing\nObjectType=0x7\nDataType=0x0006\n"
                "AccessType=ro\n")
    kept = os.path.join(elsewhere, "kept.dcf")
    with open(dcf, "rb") as f:
        good = f.read()
    with open(kept, "wb") as f:
        f.write(good)
    out = run(sim, "--eds", lacking, "backup", "1", kept)
    with open(kept, "rb") as f:
        after = f.read()
    failures.check("nothing read", out.returncode == 1 and after == good
                   and "backup: no object was read; nothing was written" in out.stderr
                   and sorted(os.listdir(elsewhere)) == ["kept.dcf", "lacking.eds"],
                   "the file as it was", out.stdout + out.stderr)

    # ---- never in operation enabled ------------------------------------------
    out = run(sim, "write", "1", "Profile_velocity", "1000", "mode", "1", "enable", "restore", "1", dcf, "disable")
    failures.check("enabled", out.returncode == 1 and "the drive is in OPERATION ENABLED; restore writes the "
                   "parameters of a drive at rest" in out.stderr, "refused", out.stdout + out.stderr)
    out = run(sim, "disable", "read", "1", "Profile_velocity")
    failures.check("enabled", "= 1000 " in out.stdout, "restore wrote while enabled", out.stdout)
    # Nor when its state cannot be read: no drive answers as node 9.
    out = run(sim, "restore", "9", dcf)
    failures.check("state unknown", out.returncode == 1 and re.search(
        r"^tarvel: restore of \S+: the drive's state is not known \(its statusword: no acknowledge from device[^\n]*\); "
        r"nothing was written$", out.stderr, re.M) and "written, " not in out.stdout, "refused", out.stdout + out.stderr)

with toolrun.Simulator(args, ["--delay-ms", "40"]) as slow:
    # ---- Ctrl-C: a restore says what it wrote ---------------------------------
    process = toolrun.start(args, ["--serial", slow.port, "restore", "1", dcf])
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=30)
    said = re.search(r"restore of \S+ stopped \(interrupted\); written: (.*)$", stderr.decode(), re.M)
    written = said.group(1).split(", ") if said else []
    failures.check("ctrl-c restore", process.returncode == 130 and said and 0 < len(written) < 28,
                   "stopped between objects, saying what was written", (stdout + stderr).decode())
    # ---- Ctrl-C: a backup leaves the file as it was ----------------------------
    with open(dcf, "rb") as f:
        before = f.read()
    process = toolrun.start(args, ["--serial", slow.port, "backup", "1", dcf])
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=30)
    with open(dcf, "rb") as f:
        after = f.read()
    failures.check("ctrl-c backup", process.returncode == 130 and after == before and "nothing was written" in stderr.decode()
                   and sorted(os.listdir(folder)) == sorted(["drive-1.dcf", "broken.dcf", "small.dcf"]),
                   "the file as it was", (stdout + stderr).decode() + repr(os.listdir(folder)))

failures.exit()
