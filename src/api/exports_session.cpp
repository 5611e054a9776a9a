// Session and port exports: create_serial_port, close_session, list_ports.
#include <string>
#include <vector>

#include "api/client.h"
#include "api/envelope.h"
#include "api/error_store.h"
#include "api/guard.h"
#include "api/session.h"
#include "link/client.h"
#include "link/util/upper.h"
#include "tarvel/tarvel.h"

using namespace tarvel;

extern "C" {

TARVEL_API char* create_serial_port(char* portName, int baud) {
    return api::Guarded([&]() -> char* {
        api::errorManager().ClearError();
        if (portName == nullptr) return api::jsonErrorString("portName pointer is null");
        return api::InstallSession(link::NewRS232Client(std::string(portName), static_cast<int64_t>(baud)));
    });
}

TARVEL_API char* close_session(void) {
    return api::Guarded([&]() -> char* {
        api::errorManager().ClearError();
        api::clearSession();
        return api::jsonOK(std::monostate{}, std::nullopt);
    });
}

TARVEL_API char* list_ports(char* type) {
    return api::Guarded([&]() -> char* {
        api::errorManager().ClearError();
        if (type == nullptr) return api::jsonErrorString("type pointer is null");
        const std::string upper = link::util::ToUpperSimple(type);
        std::string transport;
        if (upper == "SERIAL") {
            transport = "RS232";
        } else if (upper == "PCAN" || upper == "CXCAN") {
            transport = upper;
        } else {
            return api::jsonErrorString("invalid type: " + upper);
        }
        auto ports = link::ListCOMs(transport);
        if (!ports.ok()) return api::jsonError(ports.error());
        std::vector<std::string> names;
        names.reserve(ports->size());
        for (const auto& [name, description] : *ports) names.push_back(name);
        return api::jsonOK(std::move(names), std::nullopt);
    });
}

}  // extern "C"
