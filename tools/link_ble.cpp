// --ble ADDRESS [--ble-timeout S]: a drive over Bluetooth LE, through the
// library's Bluetooth LE platform (BlueZ on Linux, the Windows Runtime on
// Windows); see ble_link.h.
#include "ble_link.h"
#include "link_kinds.h"

namespace tarvel::tool {

namespace {

Envelope Open(const LinkChoice& choice, int, Link&) { return OpenBleLink(choice.value, choice.ble_timeout_s); }

}  // namespace

const LinkKind kBleLink{
    "--ble",
    "ADDRESS",
    "  --ble ADDRESS [--ble-timeout S]\n"
    "                             Bluetooth LE drive (01:23:45:67:89:AB, upper case);\n"
    "                             a drive the system has not seen yet is looked for\n"
    "                             S seconds (default 10); see ble-scan\n",
    false,
    false,
    false,
    255,
    nullptr,
    Open,
};

}  // namespace tarvel::tool
