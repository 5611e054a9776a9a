#!/usr/bin/env python3
"""The long waits of Bluetooth LE end on Ctrl-C: a connect the stack never
completes (the library's own limit is 60 s), the sighting wait for a drive
nobody sees (--ble-timeout 60), and ble-scan --seconds 60. The demo tool
runs in a host whose simulated stack is set up for each case.

Usage: ble_interrupt_test.py HOST"""
import signal
import subprocess
import sys
import time

# name, host options before --, tool arguments, what standard error must show
CASES = [
    ("a connect that never completes", ["--connect-hangs", "drive"], ["--ble", "01:23:45:67:89:AB", "status"], ""),
    ("the sighting wait", ["drive"], ["--ble", "01:23:45:67:89:FF", "--ble-timeout", "60", "status"], ""),
    ("ble-scan", ["drive"], ["ble-scan", "--seconds", "60"], ""),
]
# Long enough that the wait has begun; far below the waits themselves.
SIGNAL_AFTER_S = 1.0
# How long the tool may take to end after the signal: the order of magnitude
# of a cancel, not of the waits (60 s).
END_WITHIN_S = 10.0


def main():
    host = sys.argv[1]
    failures = 0
    for name, options, args, _ in CASES:
        run = subprocess.Popen([host] + options + ["--"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
        time.sleep(SIGNAL_AFTER_S)
        early = run.poll()
        run.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            out, err = run.communicate(timeout=END_WITHIN_S + 30)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
        took = time.monotonic() - sent
        ok = early is None and run.returncode == 130 and took < END_WITHIN_S
        if not ok:
            failures += 1
            print("FAIL %s: ended early %s, exit %s, %.1f s after the signal\n%s%s" % (name, early, run.returncode, took,
                                                                                     out, err))
        else:
            print("ok   %s: exit 130 %.2f s after the signal" % (name, took))
    print("%d failure(s)" % failures if failures else "all cases passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
