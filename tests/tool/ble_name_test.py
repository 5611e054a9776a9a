#!/usr/bin/env python3
"""ble-scan --json prints valid JSON whatever name a drive advertises: each
byte outside a valid UTF-8 sequence as U+FFFD, quotation marks, backslashes
and control characters escaped, as the library's envelopes have them."""
import json
import subprocess
import sys

# The name a drive advertises, and what a JSON reader must find.
NAMES = [
    (b"drive\xff\xfe", "drive\ufffd\ufffd"),
    (b"\xc3(cut \xe2\x82", "\ufffd(cut \ufffd\ufffd"),
    (b'say "hi" \\ <&>', 'say "hi" \\ <&>'),
    (b"tab\tline\x01", "tab\tline\x01"),
    ("Antrieb \u00e4 \u2028 \U0001f600".encode(), "Antrieb \u00e4 \u2028 \U0001f600"),
]


def main():
    host = sys.argv[1]
    run = subprocess.run([host] + [n for n, _ in NAMES] + ["--", "--json", "ble-scan", "--seconds", "1"],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.exit("exit status %d\n%s" % (run.returncode, run.stderr.decode(errors="replace")))
    try:
        drives = json.loads(run.stdout)
    except ValueError as e:
        sys.exit("not JSON (%s): %r" % (e, run.stdout))
    want = [{"address": "01:23:45:67:89:%02X" % (0xAB + k), "name": name, "rssi": drives[k]["rssi"] if k < len(drives) else 0}
            for k, (_, name) in enumerate(NAMES)]
    if drives != want:
        sys.exit("ble-scan --json listed\n%r\ninstead of\n%r" % (drives, want))
    print("all %d names came out as JSON" % len(NAMES))


if __name__ == "__main__":
    main()
