// --pcan BUS --rate RATE and --cxcan PORT --rate RATE: the two CAN adapters.
#include "links/can_link.h"
#include "links/link_kinds.h"

namespace tarvel::tool {

namespace {

Envelope OpenPcan(const LinkChoice& choice, Link&) { return OpenCanLink(CanKind::Pcan, choice.value, choice.rate); }
Envelope OpenCxcan(const LinkChoice& choice, Link&) { return OpenCanLink(CanKind::Cxcan, choice.value, choice.rate); }

std::string DescribePcan(const LinkChoice& choice) { return CanLinkText(CanKind::Pcan, choice.value, choice.rate); }
std::string DescribeCxcan(const LinkChoice& choice) { return CanLinkText(CanKind::Cxcan, choice.value, choice.rate); }

std::string Channel(const LinkChoice& choice) { return choice.value; }

}  // namespace

const LinkKind kPcanLink{
    .option = "--pcan",
    .value_name = "BUS",
    .help = "  --pcan BUS --rate RATE     PEAK PCAN-USB adapter (USB0 .., 500K)\n",
    .needs_rate = true,
    .open = OpenPcan,
    .describe = DescribePcan,
    .can_channel = Channel,
};

const LinkKind kCxcanLink{
    .option = "--cxcan",
    .value_name = "PORT",
    .help = "  --cxcan PORT --rate RATE   cxcan USB CAN adapter (CAN1, CAN2; 500K)\n",
    .needs_rate = true,
    .open = OpenCxcan,
    .describe = DescribeCxcan,
    .can_channel = Channel,
};

}  // namespace tarvel::tool
