#!/usr/bin/env python3
"""record writes the values of a move into a CSV; plot draws them as an SVG
whose polylines carry exactly the recorded points."""
import csv
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import os

import toolrun

SVG = "{http://www.w3.org/2000/svg}"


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
        lines = {p.get("data-column"): p.get("points") for p in root.iter(SVG + "polyline")}
        for i, name in enumerate(["position", "speed", "statusword"]):
            want = " ".join("%s,%s" % (r[0], r[i + 1]) for r in data)
            failures.check("plot", lines.get(name) == want, "the %s polyline does not carry the recorded points" % name,
                           (lines.get(name) or "")[:200])
        panels = [g.get("data-unit") for g in root.iter(SVG + "g") if g.get("class") == "panel"]
        failures.check("plot", panels == ["deg", "deg/s", ""], "not one panel per unit", panels)
        texts = [t.text for t in root.iter(SVG + "text")]
        for label in ["position [deg]", "speed [deg/s]", "statusword", "time [s]"]:
            failures.check("plot", label in texts, "no axis label " + label, texts)
    failures.exit()


if __name__ == "__main__":
    main()
