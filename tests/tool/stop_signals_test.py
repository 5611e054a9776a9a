#!/usr/bin/env python3
"""Every way the tool is told to end stops the axis first and ends the
simulator it started: SIGINT, SIGTERM, SIGHUP (the terminal closed) and the
reader of its output going away (`... target 3600 watch position | head -3`,
SIGPIPE on POSIX, a failed write on Windows). With a simulator of the test's
own, a second link then reads the axis at rest, twice 0.5 s apart; with the
tool's own --sim, no simulator process of it is left."""
import os
import re
import signal
import threading
import time

import toolrun

SET_MOVING = ["mode", "1", "enable", "profile-speed", "30", "target", "3600"]
WATCH = ["watch", "--every", "100", "position"]
MOVE = SET_MOVING + WATCH
# Both drives set moving, node 2 watched: both are halted.
TWO_AXES = ["--node", "1"] + SET_MOVING + ["--node", "2"] + MOVE
# what ends the tool, the link ("own": the test's simulator, "two": both of
# its drives moving), what standard error says first
CASES = [
    (signal.SIGINT, "two", "interrupted"),
    (signal.SIGINT, "own", "interrupted"),
    (signal.SIGTERM, "own", "terminated"),
    (signal.SIGHUP, "own", "hung up"),
    ("pipe", "own", "output closed"),
    (signal.SIGINT, "--sim", "interrupted"),
    (signal.SIGTERM, "--sim", "terminated"),
    (signal.SIGHUP, "--sim", "hung up"),
    ("pipe", "--sim", "output closed"),
]
WINDOWS_CASES = [(signal.SIGINT, "own", "interrupted"), ("pipe", "own", "output closed")]


def children(pid):
    """The processes whose parent is pid (Linux /proc)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold blanks, the last ')' ends it
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def at_rest(args, failures, name, port, node):
    name += ", node %d" % node
    first = toolrun.tool(args, ["--serial", port, "--node", str(node), "speed", "position", "status"])
    time.sleep(0.5)
    second = toolrun.tool(args, ["--serial", port, "--node", str(node), "speed", "position"])
    ok = first.returncode == 0 and second.returncode == 0
    failures.check(name, ok, "the second link failed", first.stderr + second.stderr)
    if not ok:
        return
    speeds = re.findall(r"speed: (-?\d+) deg/s", first.stdout + second.stdout)
    positions = re.findall(r"position: (-?\d+) deg", first.stdout + second.stdout)
    failures.check(name, speeds == ["0", "0"], "the axis still moves", first.stdout + second.stdout)
    failures.check(name, len(positions) == 2 and positions[0] == positions[1], "the position changes",
                   first.stdout + second.stdout)
    failures.check(name, positions and 0 < int(positions[0]) < 3600, "the axis did not stop short of 3600 deg",
                   first.stdout)


def run_case(args, failures, how, link, said, port):
    name = "%s, %s link" % (how if how == "pipe" else signal.Signals(how).name, link)
    words = {"own": ["--serial", port] + MOVE, "two": ["--serial", port] + TWO_AXES}.get(link, [link] + MOVE)
    run = toolrun.start(args, words)
    # Read all along: a simulator left behind would hold the pipe open.
    err_chunks = []
    reader = threading.Thread(target=lambda: err_chunks.extend(iter(lambda: run.stderr.read1(4096), b"")), daemon=True)
    reader.start()
    # Rows of the watch until the axis has left 0 deg: it is moving then.
    rows = [toolrun.read_line(run.stdout, 30)]
    while rows[-1] and not re.fullmatch(r"\s*[\d.]+\s+([2-9]|\d\d+)", rows[-1]) and len(rows) < 100:
        rows.append(toolrun.read_line(run.stdout, 30))
    failures.check(name, rows[-1], "the axis did not start moving", rows)
    tools_sim = link.startswith("--sim")
    sims = children(run.pid) if tools_sim and not args.wine_prefix else []
    failures.check(name, not tools_sim or args.wine_prefix or sims, "no simulator process of the tool found")
    if how == "pipe":
        run.stdout.close()  # as head does once it has its lines
    else:
        run.send_signal(how)
    try:
        run.wait(60)
    except Exception:
        run.kill()
        run.wait()
    reader.join(5)
    err = b"".join(err_chunks).decode(errors="replace")
    if not run.stdout.closed:
        run.stdout.close()
    failures.check(name, run.returncode == 130, "exit status %s, expected 130" % run.returncode, err)
    halted = len(re.findall(r"halt: the axis is at rest at \d+ deg", err))
    failures.check(name, re.search(said + r": halting the axis\r?\n", err) and halted == (2 if link == "two" else 1),
                   "standard error does not say the axis was halted", err)
    left = [pid for pid in sims if alive(pid)]
    failures.check(name, not left, "simulator processes left running: %s" % left)
    for pid in left:  # not to leave them to the next tests
        os.kill(pid, signal.SIGKILL)
    if not tools_sim:
        for node in (1, 2) if link == "two" else (1,):
            at_rest(args, failures, name, port, node)


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    with toolrun.Simulator(args, ["--nodes", "1,2"]) as sim:
        for how, link, said in WINDOWS_CASES if args.wine_prefix else CASES:
            run_case(args, failures, how, link, said, sim.port)
            # Powered down for the next case.
            toolrun.tool(args, ["--serial", sim.port, "--node", "1", "controlword", "0", "--node", "2", "controlword", "0"])
    failures.exit()


if __name__ == "__main__":
    main()
