#include "link.h"

#include "can_link.h"
#include "envelope.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

Envelope OpenSerial(const std::string& port, int baud) {
    std::string p = port;
    return TakeResult(create_serial_port(p.data(), baud));
}

}  // namespace

Link::~Link() {
    TakeResult(close_session());
    sim.reset();
}

std::unique_ptr<Link> Link::Open(const LinkOptions& options, int node, std::string& error,
                                 std::string& envelope) {
    std::unique_ptr<Link> link(new Link());
    Envelope env;
    switch (options.kind) {
        case LinkOptions::Kind::None:
            error = "no link given";
            return nullptr;
        case LinkOptions::Kind::Serial:
            env = OpenSerial(options.port, options.baud);
            break;
        case LinkOptions::Kind::Pcan:
            env = OpenCanLink(CanKind::Pcan, options.port, options.rate);
            break;
        case LinkOptions::Kind::Cxcan:
            env = OpenCanLink(CanKind::Cxcan, options.port, options.rate);
            break;
        case LinkOptions::Kind::Sim: {
            SimStart started = StartSim(node);
            if (!started.process) {
                error = started.error;
                return nullptr;
            }
            link->sim = std::move(started.process);
            env = OpenSerial(link->sim->PortPath(), 0);
            break;
        }
    }
    if (!env.ok) {
        error = env.error.value_or("unknown error");
        envelope = env.text;
        return nullptr;
    }
    return link;
}

}  // namespace tarvel::tool
