/*
 * Keeps the process-wide lists of transports, of shared starts for several drives, and of
 * transports that serve no drive. Each list is a static inside a function, built on first use, so
 * static initialisers in other source files can register in any order.
 */
#include "transport.h"

namespace tarvel::sim {

namespace {
std::vector<Transport>& Registry() {
    static std::vector<Transport> transports;
    return transports;
}
std::map<std::string, StartAll>& StartAllRegistry() {
    static std::map<std::string, StartAll> starts;
    return starts;
}
std::vector<std::string>& DriveFreeRegistry() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

bool RegisterTransport(Transport transport) {
    Registry().push_back(std::move(transport));
    return true;
}

const std::vector<Transport>& Transports() { return Registry(); }

bool RegisterStartAll(const std::string& transport, StartAll start) {
    // Registering the same name again replaces the earlier start.
    StartAllRegistry()[transport] = std::move(start);
    return true;
}

const StartAll* StartAllOf(const std::string& transport) {
    auto it = StartAllRegistry().find(transport);
    // The pointer stays valid as other names are added, since map entries do not move.
    return it == StartAllRegistry().end() ? nullptr : &it->second;
}

bool RegisterDriveFree(const std::string& transport) {
    DriveFreeRegistry().push_back(transport);
    return true;
}

bool IsDriveFree(const std::string& transport) {
    for (const std::string& name : DriveFreeRegistry())
        if (name == transport) return true;
    return false;
}

}  // namespace tarvel::sim
