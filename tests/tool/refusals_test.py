#!/usr/bin/env python3
"""Out-of-range and malformed input gives one clear error and sends nothing
to the drive that could change it: tool arguments whose value the drive's
object cannot hold (checked before anything is sent, or once the encoder
resolution or torque values are read, with nothing written, before any
command of the line runs), reads that cannot start, and recorded CSV files
plot cannot draw (which once looped for ever), or would overwrite. The
trace of each run (--trace FILE) shows what went to the drive."""
import os
import re
import subprocess
import tempfile
import threading
import tty

import toolrun

# name, tool words, exit status, what standard error says, what the trace may
# hold: None (no frame at all) or a regex every request must match
TX_READS = r"read 0x[0-9A-F]{4}:[0-9A-F]{2}( segment.*)?"
ARGUMENTS = [
    ("target beyond a C int", ["target", "4294967295"], 2, "target: DEG must be a whole number -2147483648 .. 2147483647: 4294967295", None),
    ("move beyond a C int", ["move", "4294967295"], 2, "move: DEG must be a whole number", None),
    ("target beyond 0x607A", ["target", "2147483647"], 1,
     "target position out of range: 2147483647 deg is 59652323528 increments at 10000 increments per turn; "
     "0x607A:00 holds -2147483648 .. 2147483647", TX_READS),
    ("the line stops before its first command", ["mode", "1", "enable", "move", "-2147483648"], 1,
     "target position out of range: -2147483648 deg is -59652323556 increments", TX_READS),
    ("profile speed beyond a C int", ["profile-speed", "4294967295"], 2, "DEG/S must be a whole number 0 .. 2147483647: 4294967295", None),
    ("a negative profile speed", ["profile-speed", "-1"], 2, "DEG/S must be a whole number 0 .. 2147483647: -1", None),
    ("profile speed beyond 0x6081", ["profile-speed", "2147483647"], 1, "profile speed out of range: 2147483647 deg/s is ", TX_READS),
    ("profile acceleration beyond 0x6083", ["profile-acc", "2147483647"], 1, "profile acceleration out of range", TX_READS),
    ("profile deceleration beyond 0x6084", ["profile-dec", "100000000"], 1, "profile deceleration out of range", TX_READS),
    ("a torque beyond 0x6073", ["max-torque", "2147483647"], 1,
     "torque limit out of range: 2147483647 Nm is 9490627 as current limit", TX_READS),
    ("a negative torque", ["max-torque", "-4"], 2, "NM must be a whole number 0 .. 2147483647: -4", None),
    ("damping beyond 0x607D:01", ["damping", "214749"], 2, "VALUE must be a whole number -214748 .. 214748 (0x607D:01 holds VALUE * 10000 in 32 bits)", None),
    ("stiffness beyond 0x60FB:13", ["stiffness", "-2147484"], 2, "(0x60FB:13 holds VALUE * 1000 in 32 bits)", None),
    ("q-max beyond a C int", ["q-max", "4294967295"], 2, "q-max: VALUE must be a whole number", None),
    ("a value beyond its type", ["write", "1", "0x6040:00", "U16", "70000"], 2, "VALUE for U16 must be 0 .. 65535: 70000", None),
    ("--baud beyond a C int", ["--baud", "4294967295", "status"], 2, "--baud must be a positive number up to 2147483647", None),
    ("--timeout beyond a C int", ["--timeout", "4294967296", "status"], 2, "--timeout must be at most 2147483647 seconds", None),
    ("--node beyond a node", ["--node", "256", "status"], 2, "--node must be a node number 0 .. 255: 256", None),
    ("record whose first round fails", ["record", "r.csv", "position", "0x6064:00", "I32", "--", "mode", "1", "enable", "move", "360"], 1,
     "record: 0x6064:00: 0x06020000: object does not exist in the object dictionary; nothing was run or written", TX_READS),
    ("watch whose first round fails", ["watch", "0x9999:00", "U16"], 1,
     "watch: 0x9999:00: 0x06020000: object does not exist in the object dictionary", TX_READS),
    ("a text read as an integer", ["read", "1", "0x1008:00", "U32"], 1,
     "invalid function code: the drive answered a text transfer of 28 bytes; use read-text 1 0x1008:00", TX_READS),
    ("an integer read as a text", ["read-text", "1", "0x6041:00"], 1,
     "invalid function code: the drive answered a 2-byte value (0x0240), not a text; use read 1 0x6041:00 U16", TX_READS),
    ("a 16-bit object read as 32 bits", ["read", "1", "0x6041:00", "U32"], 1,
     "invalid data length: the drive answered a 2-byte value (0x0240), U32 takes 4 bytes; use read 1 0x6041:00 U16", TX_READS),
    ("a 16-bit value read as 8 bits", ["read", "1", "0x6041:00", "U8"], 1,
     "0x6041:00 read as U8 is 576, beyond U8 (0 .. 255): the drive answered a 2-byte value (0x0240); use read 1 0x6041:00 U16", TX_READS),
    ("a node that does not answer", ["read", "9", "0x6041:00", "U16"], 1,
     r"no acknowledge from device (node 9 on serial port ", TX_READS),
]

# name, the recorded file's bytes, what standard error says
CSV_FILES = [
    ("values too close for their size", b"time [s],position [deg]\n0,100000000000000000\n0.1,100000000000000016\n",
     "the values of position [deg] (1e+17 .. 1.0000000000000002e+17) lie too close together"),
    ("values too far apart", b"time [s],position [deg]\n0,1e308\n0.1,-1e308\n", "span more than a number holds"),
    # One value has a twentieth of itself added around it: beyond a double here.
    ("a value at the edge of a double", b"time [s],position [deg]\n0,1.79e308\n", "span more than a number holds"),
    ("times too far apart", b"time [s],position [deg]\n-1e308,1\n1e308,2\n", "the times (-1e+308 .. 1e+308 s) span more"),
    ("infinity", b"time [s],speed [deg/s]\n0,1\n0.1,inf\n", "move.csv:3: not a finite number: inf"),
    ("not a number", b"time [s],speed [deg/s]\n0,nan\n", "move.csv:2: not a finite number: nan"),
    ("a blank before a number", b"time [s],speed [deg/s]\n0, 5\n", "move.csv:2: not a finite number:  5"),
    ("a control character in a header", b"time [s],pos\x01ition [deg]\n0,1\n",
     "the header of column 2 holds the control character U+0001"),
    ("a header that is no UTF-8", b"time [s],pos\xffition [deg]\n0,1\n", "the header of column 2 holds byte 0xFF, which is no UTF-8"),
    ("no rows", b"time [s],position [deg]\n", "move.csv has no rows to plot"),
    ("no header", b"0,1\n", "the first row must be the header"),
]
PLOT_TIMEOUT_S = 20  # each of these ends at once; the first once ran for ever

# Every file the tool writes reports a write that failed (the run's result
# goes on; the exit status says it is incomplete): name, tool words, standard
# output to /dev/full, what standard error says.
FULL = "/dev/full"
FILES = [
    ("the trace", ["--trace", FULL, "status"], False, "the trace is incomplete: writing /dev/full: No space left on device"),
    ("a recording", ["record", FULL, "position", "--", "status"], False, "record: writing /dev/full: No space left on device"),
    ("a picture", ["plot", "move.csv", "-o", FULL], False, "plot: writing /dev/full: No space left on device"),
    ("standard output", ["status"], True, "writing standard output failed"),
]


class ShortTextDrive:
    """A drive on a pseudo-terminal that announces a text of 20 bytes for
    0x1008:00 and ends it after 7 (what no simulated drive does)."""

    def __init__(self):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        self.slave = slave
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @staticmethod
    def frame(node, sdo):
        body = bytes([node]) + bytes(sdo)
        return body + bytes([-sum(body) & 0xFF])

    def serve(self):
        pending = b""
        while True:
            try:
                pending += os.read(self.master, 64)
            except OSError:
                return
            while len(pending) >= 10:
                request, pending = pending[:10], pending[10:]
                node, command = request[0], request[1]
                if command == 0x40:
                    answer = [0x41, request[2], request[3], request[4], 20, 0, 0, 0]
                else:  # a segment: seven bytes, and the last flag
                    answer = [(command & 0x10) | 0x01] + list(b"Tarvel ")
                os.write(self.master, self.frame(node, answer))

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def requests(trace):
    """The labels of the frames sent, from the trace file."""
    if not os.path.exists(trace):
        return []
    return [line.split("  ")[-1] for line in open(trace, errors="replace").read().splitlines() if ") TX " in line]


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    with toolrun.Simulator(args, []) as sim, tempfile.TemporaryDirectory() as work:
        for name, words, status, said, sent in ARGUMENTS:
            trace = os.path.join(work, "trace.txt")
            if os.path.exists(trace):
                os.remove(trace)
            run = toolrun.tool(args, ["--serial", sim.port, "--trace", trace] + words, cwd=work)
            errors = [line for line in run.stderr.splitlines() if not line.startswith("Run '")]
            failures.check(name, run.returncode == status, "exit status %d, expected %d" % (run.returncode, status),
                           run.stderr)
            failures.check(name, len(errors) == 1 and said in errors[0], "not the one error: " + said, run.stderr)
            frames = requests(trace)
            if sent is None:
                failures.check(name, not frames, "frames were sent", frames)
            else:
                failures.check(name, all(re.fullmatch(sent, f) for f in frames), "something other than a read was sent",
                               frames)
            failures.check(name, not os.path.exists(os.path.join(work, "r.csv")), "a file was written")
        for name, content, said in CSV_FILES:
            csv, svg = os.path.join(work, "move.csv"), os.path.join(work, "move.svg")
            if os.path.exists(svg):
                os.remove(svg)
            with open(csv, "wb") as f:
                f.write(content)
            try:
                run = toolrun.tool(args, ["plot", "move.csv", "-o", "move.svg"], cwd=work, timeout_s=PLOT_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                failures.check(name, False, "plot did not end within %d s" % PLOT_TIMEOUT_S)
                continue
            failures.check(name, run.returncode == 1 and run.stderr.count("\n") == 1 and said in run.stderr,
                           "exit %d, not the one error: %s" % (run.returncode, said), run.stderr)
            failures.check(name, not os.path.exists(svg), "a picture was written")
        # The picture never goes over its recording, by any name of it.
        good = b"time [s],position [deg]\n0,1\n0.1,2\n"
        for name, target in [("the same name", "move.csv"), ("another name of it", "./move.csv")]:
            with open(os.path.join(work, "move.csv"), "wb") as f:
                f.write(good)
            run = toolrun.tool(args, ["plot", "move.csv", "-o", target], cwd=work)
            failures.check(name, run.returncode == 1 and "is the recording move.csv itself" in run.stderr,
                           "not refused", run.stderr)
            failures.check(name, open(os.path.join(work, "move.csv"), "rb").read() == good, "the recording changed")
        if args.wine_prefix:  # a pseudo-terminal of this test and /dev/full are not in the prefix
            failures.exit()
        drive = ShortTextDrive()
        try:
            run = toolrun.tool(args, ["--serial", drive.port, "name"], timeout_s=30)
            said = "invalid text length: the drive announced 20 bytes and its segments brought 7"
            failures.check("a text shorter than announced", run.returncode == 1 and said in run.stderr,
                           "exit %d, does not say %s" % (run.returncode, said), run.stderr)
        finally:
            drive.close()
        if os.path.exists(FULL):
            for name, words, to_full, said in FILES:
                out = open(FULL, "w") if to_full else subprocess.PIPE
                run = subprocess.run(args.tool + ["--serial", sim.port] + words, stdout=out, stderr=subprocess.PIPE,
                                     text=True, cwd=work, timeout=60)
                failures.check(name, run.returncode == 1 and said in run.stderr, "exit %d, does not say %s" %
                               (run.returncode, said), run.stderr)
    failures.exit()


if __name__ == "__main__":
    main()
