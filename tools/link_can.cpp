// --pcan BUS --rate RATE and --cxcan PORT --rate RATE: the two CAN adapters.
#include "can_link.h"
#include "link_kinds.h"

namespace tarvel::tool {

namespace {

Envelope OpenPcan(const LinkChoice& choice, int, Link&) {
    return OpenCanLink(CanKind::Pcan, choice.value, choice.rate);
}
Envelope OpenCxcan(const LinkChoice& choice, int, Link&) {
    return OpenCanLink(CanKind::Cxcan, choice.value, choice.rate);
}

}  // namespace

const LinkKind kPcanLink{
    "--pcan", "BUS",    "  --pcan BUS --rate RATE     PEAK PCAN-USB adapter (USB0 .., 500K)\n", true, false, false, 127,
    nullptr,  OpenPcan,
};

const LinkKind kCxcanLink{
    "--cxcan", "PORT",  "  --cxcan PORT --rate RATE   cxcan USB CAN adapter (CAN1, CAN2; 500K)\n",
    true,      false,   false,
    127,       nullptr, OpenCxcan,
};

}  // namespace tarvel::tool
