#!/usr/bin/env python3
"""Progress shows on a terminal: a move's position, speed and distance left,
a long text transfer's bytes, rate and time left; --quiet turns it off."""
import os
import re
import select
import subprocess

import toolrun

TEXT = "x" * 2000  # 286 segments
# name, tool options, commands, what the terminal must show (None: nothing at all)
CASES = [
    ("a move", [], ["mode", "1", "enable", "move", "180"], r"\r\x1b\[Kmove: at -?\d+ deg, -?\d+ deg/s, -?\d+ deg to go"),
    ("a long text write", [], ["write-text", "1", "0x2100:00", TEXT],
     r"\r\x1b\[Kwrite-text 0x2100:00: \d+ of 2000 bytes, [\d.]+ k?B/s, \d+ s left"),
    ("--quiet", ["--quiet"], ["mode", "1", "enable", "move", "180", "write-text", "1", "0x2100:00", TEXT], None),
]


def on_a_terminal(args, words):
    """Runs the tool with standard error on a pseudo-terminal; what it wrote there."""
    master, slave = os.openpty()
    run = subprocess.Popen(args.tool + words, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        if select.select([master], [], [], 30)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other side closed
                break
            if not chunk:
                break
            seen += chunk
        elif run.poll() is not None:
            break
    run.wait(30)
    os.close(master)
    return run.returncode, seen.decode(errors="replace")


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    with toolrun.Simulator(args, []) as sim:
        for name, options, commands, shown in CASES:
            rc, seen = on_a_terminal(args, ["--serial", sim.port] + options + commands)
            failures.check(name, rc == 0, "exit status %d" % rc, seen)
            if shown is None:
                failures.check(name, seen == "", "the terminal shows something", repr(seen))
            else:
                failures.check(name, re.search(shown, seen), "the terminal does not show " + shown, repr(seen[-400:]))
                failures.check(name, seen.endswith("\r\x1b[K"), "the progress line is not taken away at the end",
                               repr(seen[-80:]))
    failures.exit()


if __name__ == "__main__":
    main()
