#!/usr/bin/env python3
"""record writes the values of a move into a CSV; plot draws them as an SVG
whose polylines carry exactly the recorded points, and stops on Ctrl-C while
it reads a long one, writing nothing."""
import csv
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import os

import toolrun

SVG = "{http://www.w3.org/2000/svg}"


def on_scale(drawn, data, column):
    """The drawn points are one linear scale of the recorded ones in x and in y
    (y grows downwards), to the two decimals the file has."""
    def fits(pixels, values, rising):
        lo, hi = min(range(len(values)), key=values.__getitem__), max(range(len(values)), key=values.__getitem__)
        if values[hi] == values[lo]:
            return len(set(pixels)) == 1
        scale = (pixels[hi] - pixels[lo]) / (values[hi] - values[lo])
        return (scale > 0) == rising and all(abs(pixels[lo] + (v - values[lo]) * scale - p) < 0.02
                                             for p, v in zip(pixels, values))
    times = [float(r[0]) for r in data]
    values = [float(r[column]) for r in data]
    return fits([p[0] for p in drawn], times, True) and fits([p[1] for p in drawn], values, False)


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    with tempfile.TemporaryDirectory() as work:
        record = toolrun.tool(args, args.link + ["mode", "1", "enable", "record", "move.csv", "--every", "20", "position",
                                                 "speed", "statusword", "--", "move", "90"], cwd=work)
        failures.check("record", record.returncode == 0, "exit status %d" % record.returncode, record.stderr)
        rows = list(csv.reader(open(os.path.join(work, "move.csv"))))
        failures.check("record", rows and rows[0] == ["time [s]", "position [deg]", "speed [deg/s]", "statusword"],
                       "header row", rows[:1])
        data = rows[1:]
        failures.check("record", len(data) >= 10, "too few rows for a half-second move", len(data))
        times = [float(r[0]) for r in data]
        failures.check("record", times == sorted(times) and times[0] == 0, "times do not start at 0 and rise", times)
        failures.check("record", data and data[-1][1] == "90" and data[-1][2] == "0", "the last row is not at rest on 90",
                       data[-1:])
        failures.check("record", any(0 < int(r[1]) < 90 for r in data), "no row while moving", data)

        plot = toolrun.tool(args, ["plot", "move.csv", "-o", "move.svg"], cwd=work)
        failures.check("plot", plot.returncode == 0, "exit status %d" % plot.returncode, plot.stderr)
        root = ET.parse(os.path.join(work, "move.svg")).getroot()
        failures.check("plot", root.tag == SVG + "svg", "not an SVG document", root.tag)
        lines = {p.get("data-column"): p for p in root.iter(SVG + "polyline")}
        for i, name in enumerate(["position", "speed", "statusword"]):
            line = lines.get(name)
            failures.check("plot", line is not None, "no polyline for " + name)
            if line is None:
                continue
            want = " ".join("%s,%s" % (r[0], r[i + 1]) for r in data)
            failures.check("plot", line.get("data-points") == want, "the %s polyline does not carry the recorded points"
                           % name, (line.get("data-points") or "")[:200])
            drawn = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
            failures.check("plot", len(drawn) == len(data) and on_scale(drawn, data, i + 1),
                           "the %s polyline is not the recorded points scaled into its panel" % name, drawn[:5])
        panels = [g.get("data-unit") for g in root.iter(SVG + "g") if g.get("class") == "panel"]
        failures.check("plot", panels == ["deg", "deg/s", ""], "not one panel per unit", panels)
        texts = [t.text for t in root.iter(SVG + "text")]
        for label in ["position [deg]", "speed [deg/s]", "statusword", "time [s]"]:
            failures.check("plot", label in texts, "no axis label " + label, texts)
        if not args.wine_prefix:
            plot_stops(args, failures, work)
    failures.exit()


def plot_stops(args, failures, work):
    """plot of a long recording ends on Ctrl-C, writing nothing."""
    name = "plot stops on Ctrl-C"
    csv_path, svg_path = os.path.join(work, "long.csv"), os.path.join(work, "long.svg")
    with open(csv_path, "w") as f:
        f.write("time [s],position [deg]\n")
        f.writelines("%d.%03d,%d\n" % (i // 1000, i % 1000, i % 360) for i in range(1000000))
    run = subprocess.Popen(args.tool + ["plot", "long.csv", "-o", "long.svg"], cwd=work, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    # Once it reads the file (its descriptor open on it), the signal.
    deadline = time.monotonic() + 10
    reading = False
    while not reading and run.poll() is None and time.monotonic() < deadline:
        try:
            reading = any(os.path.realpath(os.path.join("/proc/%d/fd" % run.pid, fd)) == os.path.realpath(csv_path)
                          for fd in os.listdir("/proc/%d/fd" % run.pid))
        except OSError:
            pass
        if not reading:
            time.sleep(0.005)
    failures.check(name, reading, "plot did not read the file, or ended first")
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=60)
    failures.check(name, run.returncode == 130, "exit status %d, expected 130" % run.returncode, out + err)
    failures.check(name, not os.path.exists(svg_path), "a picture was written")


if __name__ == "__main__":
    main()
