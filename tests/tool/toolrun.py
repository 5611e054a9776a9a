"""Running the command-line tool and the drive simulator for the tool's
session tests, natively or (with --wine-prefix) the Windows tool under Wine
beside the native simulator, whose pty is linked as a COM port of the prefix."""
import argparse
import os
import select
import subprocess
import sys
import time


def arguments(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--sim", required=True, help="the native tarvel-drive-sim")
    p.add_argument("--wine-prefix", help="run the tool under Wine in this prefix (the tool command starts with wine-run.sh)")
    p.add_argument("--com", type=int, default=7, help="the COM port number the simulator gets under Wine")
    p.add_argument("--link", nargs="*", default=["--sim"], help="the link options of tests that let the tool start its simulator")
    p.add_argument("tool", nargs="+", help="the tool's command line before its arguments")
    return p.parse_args()


def read_line(stream, timeout_s):
    """One line of a pipe, within timeout_s; empty on time-out or end."""
    deadline = time.monotonic() + timeout_s
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return ""
        c = os.read(stream.fileno(), 1)
        if not c:
            return ""
        line += c
    return line.decode().strip()


class Simulator:
    """tarvel-drive-sim --serial OPTIONS, and the port name the tool opens."""

    def __init__(self, args, options):
        self.args = args
        command = [args.sim, "--serial"]
        if args.wine_prefix:
            # The prefix must exist before a link goes into it.
            subprocess.run(args.tool[:2] + ["cmd", "/c", "exit 0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=300)
            command += ["--link", os.path.join(args.wine_prefix, "dosdevices", "com%d" % args.com)]
        self.process = subprocess.Popen(command + options, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        path = read_line(self.process.stdout, 5)
        if not path:
            self.stop()
            sys.exit("the simulator did not start")
        self.port = "COM%d" % args.com if args.wine_prefix else path

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(args, words, **kwargs):
    """Starts the tool with its standard output and error on pipes (bytes)."""
    return subprocess.Popen(args.tool + words, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            **kwargs)


def tool(args, words, timeout_s=60, **kwargs):
    """Runs the tool to its end; the CompletedProcess with text output."""
    return subprocess.run(args.tool + words, capture_output=True, text=True, timeout=timeout_s, **kwargs)


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, case, ok, what, detail=""):
        if not ok:
            self.count += 1
            print("FAIL %s: %s\n%s" % (case, what, detail))

    def exit(self):
        print("%d failure(s)" % self.count if self.count else "all cases passed")
        sys.exit(1 if self.count else 0)
