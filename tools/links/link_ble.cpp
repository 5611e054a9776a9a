// --ble ADDRESS [--ble-timeout S]: a drive over Bluetooth LE, through the
// library's Bluetooth LE platform (BlueZ on Linux, the Windows Runtime on
// Windows); see ble_link.h.
#include "links/ble_link.h"
#include "links/link_kinds.h"

namespace tarvel::tool {

namespace {

Envelope Open(const LinkChoice& choice, Link&) { return OpenBleLink(choice.value, choice.ble_timeout_s); }

std::string Describe(const LinkChoice& choice) { return "Bluetooth LE drive " + choice.value; }

}  // namespace

const LinkKind kBleLink{
    .option = "--ble",
    .value_name = "ADDRESS",
    .help = "  --ble ADDRESS [--ble-timeout S]\n"
            "                             Bluetooth LE drive (01:23:45:67:89:AB, upper case);\n"
            "                             a drive the system has not seen yet is looked for\n"
            "                             S seconds (default 10); see ble-scan\n",
    .scan_last = 255,
    .open = Open,
    .describe = Describe,
};

}  // namespace tarvel::tool
