#include "links/can_link.h"

#include "tarvel/tarvel.h"

namespace tarvel::tool {

Envelope OpenCanLink(CanKind kind, const std::string& port, const std::string& rate) {
    std::string p = port;
    std::string r = rate;
    return TakeResult(kind == CanKind::Pcan ? create_pcan_port(p.data(), r.data())
                                            : create_cxcan_port(p.data(), r.data()));
}

std::string CanLinkText(CanKind kind, const std::string& port, const std::string& rate) {
    return std::string(kind == CanKind::Pcan ? "PCAN-USB " : "cxcan ") + port + " at " + rate;
}

}  // namespace tarvel::tool
