// Session and port exports: create_serial_port, close_session, list_ports.
#include <string>
#include <vector>

#include "api/call_frame.h"
#include "link/client.h"
#include "link/util/upper.h"
#include "tarvel/tarvel.h"

using namespace tarvel;
using api::Client;

namespace {

// The listing types, upper-cased, and the transport names of the link client.
Result<std::string> ListingTransport(const char* type) {
    // Upper-casing first lets "pcan" match as well as "PCAN". The failure text quotes the
    // upper-cased form, so "usb" gives "invalid type: USB".
    const std::string upper = link::util::ToUpperSimple(type);
    // Serial is the one type whose host name differs from the link client's; the other two pass
    // through unchanged.
    if (upper == "SERIAL") return std::string("RS232");
    if (upper == "PCAN" || upper == "CXCAN") return upper;
    return Error::New("invalid type: " + upper);
}

}  // namespace

extern "C" {

// Only the name's pointer is checked before the link client is created; `baud` goes on as given,
// widened to int64_t.
TARVEL_API char* create_serial_port(char* portName, int baud) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {{portName, "portName pointer is null"}}, false}, api::NoChecks,
        [&](Client*, std::monostate&) {
            return api::Completed(api::InstallSession(
                link::NewRS232Client(std::string(portName), static_cast<int64_t>(baud)), api::NodeField::kNodeByte));
        });
}

// The frame does not ask for a session, so closing with none open does not fail with NoSession.
TARVEL_API char* close_session(void) {
    return api::Call({api::StoreRule::kClearOnEntry, {}, false}, api::NoChecks, [](Client*, std::monostate&) {
        api::clearSession();
        return api::Completed({});
    });
}

TARVEL_API char* list_ports(char* type) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {{type, "type pointer is null"}}, false},
        [&](Client*) { return ListingTransport(type); },
        [](Client*, std::string& transport) -> api::Outcome {
            auto ports = link::ListCOMs(transport);
            if (!ports) return ports.error();
            // Only the names go to the host and the descriptions are dropped. With no ports the
            // list stays empty, and the envelope's data is then null.
            std::vector<std::string> names;
            names.reserve(ports->size());
            for (const auto& [name, description] : *ports) names.push_back(name);
            return api::Reply{std::move(names)};
        });
}

}  // extern "C"
