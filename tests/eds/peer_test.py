"""Holds tarvel's description library against python-canopen's EDS importer.

  peer_test.py --tool EDS_TOOL --canopen DIR read FILE
      python-canopen and tarvel read FILE: the same objects, names, data
      types, access, PDO mapping, defaults, limits and parameter values, for
      the node-ID of the file and for node 5.
  peer_test.py ... eds FILE / dcf FILE
      tarvel writes FILE back as an EDS, or as a DCF with a value for every
      readable object; python-canopen reads what tarvel wrote as tarvel does,
      and tarvel reads it as it read FILE.
  peer_test.py ... example
      an EDS the program made from its own objects (as the drive simulator
      will), read by both.

Exit status 0 when all agree, 1 with every difference listed, 77 when
python-canopen is not there (the test is then skipped)."""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def arguments():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tool", required=True, help="eds_tool of the build")
    p.add_argument("--canopen", default="", help="python-canopen's source tree")
    p.add_argument("mode", choices=["read", "eds", "dcf", "example"])
    p.add_argument("file", nargs="?")
    return p.parse_args()


class Differences:
    def __init__(self):
        self.lines = []

    def check(self, where, what, ours, theirs):
        if ours != theirs:
            self.lines.append("%s %s: tarvel %r, python-canopen %r" % (where, what, ours, theirs))


def tarvel_dump(tool, path, node=None):
    words = [tool, "dump", path] + ([str(node)] if node is not None else [])
    run = subprocess.run(words, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        sys.exit("eds_tool dump %s failed: %s" % (path, run.stderr.strip()))
    device, entries = None, {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if "device" in record:
            device = record["device"]
        else:
            e = record["entry"]
            entries[(e["index"], e["sub"])] = e
    return device, entries


def expected_value(canopen, ours, key):
    """What python-canopen holds for a value tarvel dumped as ours[key]."""
    v = ours[key]
    if ours["opaque"]:
        # python-canopen reads a type it does not know as DOMAIN: hexadecimal bytes or nothing.
        text = ours["default_text"] if key == "default" else None
        if text is None:
            return None
        try:
            return bytes.fromhex(text)
        except ValueError:
            return None
    if isinstance(v, dict) and "node_relative" in v:
        return None  # without a node-ID, python-canopen has no number for "$NODEID+..."
    if isinstance(v, dict) and "bytes" in v:
        raw = bytes.fromhex(v["bytes"])
        dt = ours["data_type"]
        if dt in (canopen.objectdictionary.datatypes.VISIBLE_STRING, canopen.objectdictionary.datatypes.UNICODE_STRING):
            return raw.decode("utf-8")
        return raw
    return v


def compare(canopen, tool, path, node):
    """Differences between python-canopen's and tarvel's reading of path."""
    diff = Differences()
    od = canopen.import_od(path, node)
    # Without a node-ID both take the DCF's NodeID.
    device, ours = tarvel_dump(tool, path, node)
    name = os.path.basename(path)

    info = od.device_information
    # An absent text is None to python-canopen, empty to tarvel.
    for field, theirs in [("vendor_name", info.vendor_name), ("vendor_number", info.vendor_number),
                          ("product_name", info.product_name), ("product_number", info.product_number),
                          ("revision_number", info.revision_number), ("nr_of_rx_pdo", info.nr_of_RXPDO),
                          ("nr_of_tx_pdo", info.nr_of_TXPDO)]:
        diff.check(name + " [DeviceInfo]", field, device[field], "" if theirs is None and field.endswith("name") else theirs)
    standard = {10, 20, 50, 125, 250, 500, 800, 1000}
    diff.check(name + " [DeviceInfo]", "baud rates",
               sorted(r * 1000 for r in device["baud_rates_kbit"] if r in standard), sorted(info.allowed_baudrates))

    theirs = {}
    dummies = []
    for obj in od.values():
        if isinstance(obj, canopen.objectdictionary.ODVariable):
            if obj.index < 0x20 and obj.name.startswith("Dummy"):
                dummies.append(obj.index)  # [DummyUsage] as python-canopen holds it
            else:
                theirs[(obj.index, 0)] = obj
        else:
            for sub in obj.subindices:
                theirs[(obj.index, sub)] = obj[sub]
    diff.check(name + " [DummyUsage]", "types", device["dummy_types"], sorted(dummies))

    for key in sorted(set(ours) | set(theirs)):
        where = "%s 0x%04X:%02X" % (name, key[0], key[1])
        if key not in theirs:
            # The sub-objects of a compact array that python-canopen makes when asked.
            parent = od.get(key[0])
            if isinstance(parent, canopen.objectdictionary.ODArray) and ours[key]["compact"]:
                theirs[key] = parent[key[1]]
            else:
                diff.lines.append(where + ": only tarvel has it")
                continue
        if key not in ours:
            diff.lines.append(where + ": only python-canopen has it")
            continue
        o, t = ours[key], theirs[key]
        parent = od[key[0]]
        diff.check(where, "name", o["name"], t.name)
        if not isinstance(parent, canopen.objectdictionary.ODVariable):
            diff.check(where, "object name", o["object_name"], parent.name)
        # A compact array's sub-index 0 is made by each reader: tarvel gives it
        # CiA 306's ro and the number of sub-objects, python-canopen nothing.
        made_count = o["compact"] and key[1] == 0
        expected_type = 0x0F if o["opaque"] else o["data_type"]
        diff.check(where, "data type", expected_type, t.data_type)
        if not made_count:
            diff.check(where, "access", o["access"], t.access_type)
            diff.check(where, "default", expected_value(canopen, o, "default"), t.default)
            diff.check(where, "parameter value", expected_value(canopen, o, "value"), t.value)
        diff.check(where, "PDO mapping", o["pdo"], bool(t.pdo_mappable))
        diff.check(where, "is a DOMAIN", o["sub_object_type"] == 2 or o["object_type"] == 2, bool(t.is_domain))
        if o["integer"]:
            # python-canopen reads limits of integers only.
            diff.check(where, "LowLimit", expected_value(canopen, o, "min"), t.min)
            diff.check(where, "HighLimit", expected_value(canopen, o, "max"), t.max)
    return diff, len(ours)


def same_description(tool, first, second):
    """Differences between tarvel's readings of a file and of what tarvel wrote
    from it, both for node 5, parameter values aside (an EDS has none, and the
    DCF has the values eds_tool gave it)."""
    diff = Differences()
    _, a = tarvel_dump(tool, first, 5)
    _, b = tarvel_dump(tool, second, 5)
    for key in sorted(set(a) | set(b)):
        where = "0x%04X:%02X" % key
        if key not in a or key not in b:
            diff.lines.append(where + ": in one reading only")
            continue
        for field in a[key]:
            # Written out, a compact object's sub-objects have sections of their own.
            if field not in ("value", "compact") and a[key][field] != b[key][field]:
                diff.lines.append("%s %s: read %r, read back %r" % (where, field, a[key][field], b[key][field]))
    return diff


def main():
    args = arguments()
    if not args.canopen or not os.path.isfile(os.path.join(args.canopen, "canopen", "__init__.py")):
        print("python-canopen is not there (configure with -DTARVEL_PYTHON_CANOPEN=DIR): skipped")
        return 77
    sys.path.insert(0, args.canopen)
    import canopen  # noqa: E402
    import logging
    logging.disable(logging.WARNING)  # python-canopen warns about what tarvel warns about too

    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        if args.mode == "read":
            files = [args.file]
        elif args.mode == "example":
            files = [os.path.join(tmp, "example.eds")]
            run = subprocess.run([args.tool, "example", files[0]], capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                sys.exit("eds_tool example failed: " + run.stderr)
        else:
            out = os.path.join(tmp, os.path.splitext(os.path.basename(args.file))[0] + "." + args.mode)
            run = subprocess.run([args.tool, "write-" + args.mode, args.file, out], capture_output=True, text=True,
                                 timeout=60)
            if run.returncode != 0:
                sys.exit("eds_tool write-%s failed: %s" % (args.mode, run.stderr))
            problems += same_description(args.tool, args.file, out).lines
            files = [out]
        counted = 0
        for path in files:
            for node in (None, 5):
                diff, n = compare(canopen, args.tool, path, node)
                problems += diff.lines
                counted = n
    if problems:
        print("\n".join(problems))
        print("%d differences" % len(problems))
        return 1
    print("%s: %d entries read alike by tarvel and python-canopen" % (args.mode, counted))
    return 0


if __name__ == "__main__":
    sys.exit(main())
