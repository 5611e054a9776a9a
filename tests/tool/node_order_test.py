#!/usr/bin/env python3
"""No ordering of --node and commands acts on a node other than the one the
user wrote: each --node is for the commands after it, a command's own NODE
argument wins, and a --node that is for no command is a usage error with
nothing sent. Two simulated drives on one serial link; after each run a
second link reads which of them the run enabled."""
import os
import re
import tempfile

import toolrun

# name, tool words, exit status, nodes enabled afterwards, the output (exactly)
# or, for a usage error, what standard error says
CASES = [
    ("--node before each command", ["--node", "1", "enable", "--node", "2", "status"], 0, {1},
     ["node 1: enable: 0x0637 (operation enabled)", "node 2: statusword: 0x0240 (switch on disabled)"]),
    ("the other way round", ["--node", "2", "enable", "--node", "1", "status"], 0, {2},
     ["node 2: enable: 0x0637 (operation enabled)", "node 1: statusword: 0x0240 (switch on disabled)"]),
    ("one node: no prefix", ["--node", "2", "enable"], 0, {2}, ["enable: 0x0637 (operation enabled)"]),
    ("commands before the first --node are node 1's", ["enable", "--node", "2", "status"], 0, {1},
     ["node 1: enable: 0x0637 (operation enabled)", "node 2: statusword: 0x0240 (switch on disabled)"]),
    ("a NODE argument wins over --node", ["--node", "2", "read", "1", "0x6041:00", "U16", "enable"], 0, {2},
     ["node 1: 0x6041:00 = 576", "node 2: enable: 0x0637 (operation enabled)"]),
    ("record's commands run at record's node",
     ["--node", "2", "record", "r.csv", "statusword", "--", "enable"], 0, {2},
     ["enable: 0x0637 (operation enabled)", "record: 2 rows of statusword in r.csv"]),
    ("--node after the last command", ["enable", "--node", "2"], 2, set(), "--node 2 comes after the last command"),
    ("two --node with no command between", ["--node", "1", "--node", "2", "enable"], 2, set(),
     "--node 1 is for no command: --node 2 follows it"),
    ("--node among record's commands", ["record", "r.csv", "statusword", "--", "--node", "2", "enable"], 2, set(),
     "--node has no place among the commands after --"),
]


def enabled(args, port):
    """The nodes in operation enabled, read on a link of its own."""
    out = toolrun.tool(args, ["--serial", port, "read", "1", "0x6041:00", "U16", "read", "2", "0x6041:00", "U16"])
    words = re.findall(r"= (\d+)", out.stdout)
    if out.returncode != 0 or len(words) != 2:
        return None
    return {node for node, sw in zip((1, 2), words) if int(sw) & 0x6F == 0x27}


def main():
    args = toolrun.arguments(__doc__)
    failures = toolrun.Failures()
    with toolrun.Simulator(args, ["--nodes", "1,2"]) as sim, tempfile.TemporaryDirectory() as work:
        for name, words, status, nodes, said in CASES:
            run = toolrun.tool(args, ["--serial", sim.port] + words, cwd=work)
            failures.check(name, run.returncode == status, "exit status %d, expected %d" % (run.returncode, status),
                           run.stdout + run.stderr)
            if isinstance(said, list):
                failures.check(name, run.stdout.splitlines() == said, "output", run.stdout + run.stderr)
            else:
                failures.check(name, said in run.stderr and run.stdout == "", "standard error does not say " + said,
                               run.stdout + run.stderr)
                failures.check(name, not os.path.exists(os.path.join(work, "r.csv")), "record wrote a file")
            now = enabled(args, sim.port)
            failures.check(name, now == nodes, "enabled afterwards: %s, expected %s" % (now, nodes))
            # Both back to switch on disabled for the next case.
            toolrun.tool(args, ["--serial", sim.port, "--node", "1", "controlword", "0", "--node", "2", "controlword", "0"])
            if os.path.exists(os.path.join(work, "r.csv")):
                os.remove(os.path.join(work, "r.csv"))
    failures.exit()


if __name__ == "__main__":
    main()
