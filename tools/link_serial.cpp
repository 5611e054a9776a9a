// --serial PORT [--baud N]: an RS-232 port.
#include "link_kinds.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

Envelope Open(const LinkChoice& choice, int, Link&) {
    std::string port = choice.value;
    return TakeResult(create_serial_port(port.data(), choice.baud));
}

}  // namespace

const LinkKind kSerialLink{
    "--serial", "PORT", "  --serial PORT [--baud N]   RS-232 port (/dev/ttyUSB0, COM3)\n", false, true, false, 127,
    nullptr,    Open,
};

}  // namespace tarvel::tool
