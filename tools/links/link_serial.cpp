// --serial PORT [--baud N]: an RS-232 port.
#include "links/link_kinds.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

Envelope Open(const LinkChoice& choice, Link&) {
    std::string port = choice.value;
    return TakeResult(create_serial_port(port.data(), choice.baud));
}

std::string Describe(const LinkChoice& choice) {
    return "serial port " + choice.value + (choice.baud ? " at " + std::to_string(choice.baud) + " baud" : "");
}

}  // namespace

const LinkKind kSerialLink{
    .option = "--serial",
    .value_name = "PORT",
    .help = "  --serial PORT [--baud N]   RS-232 port (/dev/ttyUSB0, COM3)\n",
    .takes_baud = true,
    .open = Open,
    .describe = Describe,
};

}  // namespace tarvel::tool
