#!/usr/bin/env python3
"""Stopping is safe: Ctrl-C (SIGINT), SIGTERM or a move that times out leave
the simulated axis at rest, as a second link reads it back afterwards."""
import re
import signal
import subprocess
import tempfile
import time
import os

import toolrun

# name, simulator options, tool options, signal (None: the move times out),
# exit status, what standard error must say, the state the second link reads.
CASES = [
    ("Ctrl-C halts", [], [], signal.SIGINT, 130,
     r"interrupted during move 720: halting the axis\n.*halt: the axis is at rest at \d+ deg", "operation enabled"),
    ("SIGTERM halts", [], [], signal.SIGTERM, 130, r"halt: the axis is at rest at \d+ deg", "operation enabled"),
    ("Ctrl-C quick-stops a drive that ignores halt", ["--ignore-halt"], [], signal.SIGINT, 130,
     r"halt: not at rest after 3 s .*; quick stop\n.*quick stop: the axis is at rest at \d+ deg", "switch on disabled"),
    ("a timed-out move halts", [], ["--timeout", "1"], None, 1,
     r"target 720 deg not reached within 1 s .*\n.*move timed out: halting the axis\n.*halt: the axis is at rest", "operation enabled"),
]


def wait_for(path, text, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if os.path.exists(path) and text in open(path, errors="replace").read():
            return True
        time.sleep(0.02)
    return False


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    for name, sim_options, tool_options, sig, status, said, state in CASES:
        # SIGTERM is POSIX's; a Windows program gets Ctrl-C, Ctrl-Break or the console closing.
        if args.wine_prefix and sig == signal.SIGTERM:
            continue
        with toolrun.Simulator(args, sim_options) as sim, tempfile.TemporaryDirectory() as work:
            # The trace file tells when the target has gone out: the axis is moving from then on.
            trace = "trace.txt"
            words = ["--serial", sim.port, "--trace", trace] + tool_options + [
                "mode", "1", "enable", "profile-speed", "30", "move", "720"]
            run = subprocess.Popen(args.tool + words, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if sig is not None:
                moving = wait_for(os.path.join(work, trace), "write 0x607A:00", 60)
                failures.check(name, moving, "the move did not start")
                time.sleep(0.5)
                run.send_signal(sig)
            out, err = run.communicate(timeout=60)
            failures.check(name, run.returncode == status, "exit status %d, expected %d" % (run.returncode, status), err)
            failures.check(name, re.search(said, err, re.S), "standard error does not say " + said, err)
            # A second link: no speed, the same position twice, short of the target.
            first = toolrun.tool(args, ["--serial", sim.port, "speed", "position", "status"])
            time.sleep(0.5)
            second = toolrun.tool(args, ["--serial", sim.port, "speed", "position"])
            ok = first.returncode == 0 and second.returncode == 0
            failures.check(name, ok, "the second link failed", first.stderr + second.stderr)
            if not ok:
                continue
            speed = re.search(r"speed: (-?\d+) deg/s", first.stdout)
            positions = re.findall(r"position: (-?\d+) deg", first.stdout + second.stdout)
            failures.check(name, speed and speed.group(1) == "0", "the axis still moves", first.stdout)
            failures.check(name, len(positions) == 2 and positions[0] == positions[1], "the position changes",
                           first.stdout + second.stdout)
            failures.check(name, positions and 0 < int(positions[0]) < 720, "the axis did not stop short of 720 deg",
                           first.stdout)
            failures.check(name, "(" + state + ")" in first.stdout, "the drive is not in " + state, first.stdout)
    failures.exit()


if __name__ == "__main__":
    main()
