"""The tool's view of the CAN bus against peers of the field, on the virtual
CAN bus of the simulator:

- the bus log that monitor writes (candump's -L format) is read by
  python-can's log reader frame for frame, replayed by it onto another bus
  where a second monitor sees those frames again, and converted by
  can-utils' log2asc;
- monitor sees what python-canopen's nodes send (a LocalNode's heartbeat and
  EMCY), and the tool's NMT commands change that node's state."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

p = argparse.ArgumentParser(description=__doc__)
p.add_argument("--sim", required=True, help="the native tarvel-drive-sim")
p.add_argument("--canopen", default="", help="python-canopen's source tree (empty: those cases are skipped)")
p.add_argument("--python-package", required=True, help="the folder of the tarvel Python package (its python-can bus)")
p.add_argument("--eds", required=True, help="the built-in drive's EDS, for python-canopen's LocalNode")
p.add_argument("tool", nargs="+", help="tarvel-demo's command line")
args = p.parse_args()
sys.path.insert(0, args.python_package)
if args.canopen:
    sys.path.insert(0, args.canopen)

import can  # noqa: E402  (Debian's python3-can)
from tarvel.canbus import TarvelBus  # noqa: E402

failures = 0
LINE = re.compile(r"^\(([\d.]+)\) (RX|TX) ([0-9A-F]+) +\[(\d)\]  ((?:[0-9A-F]{2} ?)*|--)  (.*)$")


def check(case, ok, what, detail=""):
    global failures
    if not ok:
        failures += 1
        print("FAIL %s: %s\n%s" % (case, what, detail))


def start_sim(words):
    process = subprocess.Popen([args.sim] + words, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return process, process.stdout.readline().decode().strip()


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Hub:
    def __init__(self):
        self.process, self.address = start_sim(["--can-hub", "0"])
        self.others = []

    def drive(self, *options):
        process, _ = start_sim(["--can", self.address] + list(options))
        self.others.append(process)

    def close(self):
        for process in reversed(self.others + [self.process]):
            stop(process)


def tool(hub, words, timeout_s=60):
    env = dict(os.environ, TARVEL_SIM_CAN_HUB=hub.address)
    return subprocess.run(args.tool + ["--pcan", "USB0", "--rate", "500K", "--quiet"] + words, env=env,
                          capture_output=True, text=True, timeout=timeout_s)


def start_tool(hub, words):
    env = dict(os.environ, TARVEL_SIM_CAN_HUB=hub.address)
    return subprocess.Popen(args.tool + ["--pcan", "USB0", "--rate", "500K", "--quiet"] + words, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def shown_frames(text):
    """(identifier, bytes) of every frame line the tool printed."""
    out = []
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            data = bytes.fromhex(m.group(5).replace(" ", "")) if m.group(5) != "--" else b""
            out.append((int(m.group(3), 16), data))
    return out


def logged(path):
    return [(m.arbitration_id, bytes(m.data or b"")) for m in can.LogReader(path)]


folder = tempfile.mkdtemp()
try:
    # ---- the bus log, read and replayed by python-can ----------------------
    log = os.path.join(folder, "monitor.log")
    hub = Hub()
    try:
        hub.drive("--node", "1", "--heartbeat-ms", "50")
        time.sleep(0.3)
        out = tool(hub, ["--bus-log", log, "read", "1", "Statusword", "--seconds", "1", "monitor"])
    finally:
        hub.close()
    check("log", out.returncode == 0, "monitor failed", out.stdout + out.stderr)
    frames = logged(log)
    seen = shown_frames(out.stdout)
    check("log", len(seen) >= 10, "the monitor showed too few heartbeats", out.stdout)
    # The log holds the read's request and answer, then what the monitor showed, frame for frame. A
    # heartbeat that came while the link opened comes first: the tool met it before its request.
    lead = 0
    while lead < len(frames) and frames[lead] == (0x701, b"\x7f"):
        lead += 1
    check("log", frames[lead:lead + 2] == [(0x601, bytes.fromhex("4041600000000000")),
                                           (0x581, bytes.fromhex("4B41600040020000"))],
          "the read is not the log's beginning", repr(frames[:lead + 2]))
    check("log", frames[-len(seen):] == seen and len(frames) - lead - 2 >= len(seen),
          "python-can's log reader does not read what the monitor showed", repr(frames) + "\n" + out.stdout)
    messages = list(can.LogReader(log))
    check("log", all(m.channel == "USB0" and not m.is_extended_id for m in messages), "channel or kind wrong",
          repr(messages[:3]))
    stamps = [m.timestamp for m in messages]
    check("log", stamps == sorted(stamps) and abs(stamps[0] - time.time()) < 120, "time stamps", repr(stamps[:3]))
    with open(log) as f:
        lines = f.readlines()
    check("log", all(re.match(r"^\(\d{10}\.\d{6}\) USB0 [0-9A-F]{3}#(?:[0-9A-F]{2})*\n$", line) for line in lines),
          "not candump -L", "".join(lines[:5]))
    check("log", lead < len(lines) and lines[lead].endswith(" USB0 601#4041600000000000\n"), "the request's line",
          "".join(lines[:lead + 1]))

    # Replayed as can.player replays: LogReader through MessageSync onto another bus.
    replay = Hub()
    try:
        watcher = start_tool(replay, ["--seconds", "4", "monitor"])
        time.sleep(1.0)
        with TarvelBus(channel=replay.address) as bus:
            for message in can.MessageSync(can.LogReader(log)):
                bus.send(message)
        again, err = watcher.communicate(timeout=30)
    finally:
        replay.close()
    check("replay", watcher.returncode == 0, "monitor of the replay failed", again + err)
    check("replay", shown_frames(again) == frames, "the replay is not the log frame for frame", again)

    # can-utils reads it too.
    if shutil.which("log2asc"):
        asc = os.path.join(folder, "monitor.asc")
        done = subprocess.run(["log2asc", "-I", log, "-O", asc, "USB0"], capture_output=True, text=True, timeout=30)
        with open(asc) as f:
            rows = [line for line in f if re.match(r"^\s*[\d.]+ 1\s+[0-9A-F]+\s+Rx\s+d ", line)]
        check("log2asc", done.returncode == 0 and len(rows) == len(frames), "log2asc", done.stderr + "".join(rows[:3]))
    else:
        print("log2asc is not installed (can-utils): that case is not run")

    # ---- python-canopen's nodes ----------------------------------------------
    if args.canopen:
        import canopen

        hub = Hub()
        try:
            network = canopen.Network(TarvelBus(channel=hub.address))
            network.connect()
            node = canopen.LocalNode(5, args.eds)
            network.add_node(node)
            node.nmt.state = "PRE-OPERATIONAL"
            node.nmt.start_heartbeat(100)
            watcher = start_tool(hub, ["--seconds", "2", "monitor", "nmt", "start", "5", "--seconds", "1", "monitor"])
            time.sleep(1.0)
            node.emcy.send(0x2310, 0x03, b"\x01\x02")
            shown, err = watcher.communicate(timeout=30)
            state = node.nmt.state
            network.disconnect()
        finally:
            hub.close()
        check("canopen", watcher.returncode == 0, "monitor failed", shown + err)
        lines = shown.splitlines()
        nmt_at = next((i for i, line in enumerate(lines) if line == "nmt: start node 5"), len(lines))
        before, after = "\n".join(lines[:nmt_at]), "\n".join(lines[nmt_at:])
        check("canopen", "heartbeat of node 5: pre-operational" in before, "the LocalNode's heartbeat", shown)
        check("canopen", "RX 085     [8]  10 23 03 01 02 00 00 00  EMCY of node 5: 0x2310 continuous over-current, "
              "error register 0x03 (generic, current), manufacturer's bytes 01 02 00 00 00" in before, "the EMCY", shown)
        check("canopen", state == "OPERATIONAL", "python-canopen's node did not take the tool's NMT start", state)
        check("canopen", "heartbeat of node 5: operational" in after and "pre-operational" not in after,
              "the heartbeat after the start", shown)
    else:
        print("python-canopen is not there: its cases are not run")
finally:
    shutil.rmtree(folder, ignore_errors=True)

print("%d failure(s)" % failures if failures else "all cases passed")
sys.exit(1 if failures else 0)
