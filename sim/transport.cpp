#include "transport.h"

namespace tarvel::sim {

namespace {
std::vector<Transport>& Registry() {
    static std::vector<Transport> transports;
    return transports;
}
}  // namespace

bool RegisterTransport(Transport transport) {
    Registry().push_back(std::move(transport));
    return true;
}

const std::vector<Transport>& Transports() { return Registry(); }

}  // namespace tarvel::sim
