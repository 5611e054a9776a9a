// How tarvel-drive-sim learns its transports. Each transport registers itself
// once, from a source file of the executable:
//
//   static const bool registered = tarvel::sim::RegisterTransport({...});
//
// A transport that lives in sim/<name>/ adds that file in its
// sim/<name>/transport.cmake with
//   target_sources(tarvel-drive-sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/<file>.cpp)
// and its library code with target_sources(tarvel_drive_sim PRIVATE ...).
// The serial transport (posix/serial_transport.cpp) is the example.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive.h"

namespace tarvel::sim {

// A running transport; destroying it stops it.
class Service {
public:
    virtual ~Service() = default;
    // The one line printed on standard output once serving, e.g. the port path.
    virtual std::string Address() const = 0;
};

struct TransportOption {
    std::string name;        // without the leading "--"
    std::string value_name;  // empty for a flag without value
    std::string help;
};

struct Transport {
    std::string name;  // chosen with --<name>
    std::string help;  // one line
    std::vector<TransportOption> options;
    // Starts serving `drive` with the options given for this transport (name ->
    // value, "" for flags). Returns null and sets `error` on failure.
    std::function<std::unique_ptr<Service>(Drive& drive, const std::map<std::string, std::string>& options,
                                           std::string& error)>
        start;
};

bool RegisterTransport(Transport transport);
const std::vector<Transport>& Transports();

// Several drives (--nodes 1,2,5). A transport whose one link carries them all
// registers how it serves them at once; one that serves no drive (a hub)
// says so and is started once. Any other is started once per drive.
using StartAll = std::function<std::unique_ptr<Service>(
    const std::vector<Drive*>& drives, const std::map<std::string, std::string>& options, std::string& error)>;
bool RegisterStartAll(const std::string& transport, StartAll start);
const StartAll* StartAllOf(const std::string& transport);
bool RegisterDriveFree(const std::string& transport);
bool IsDriveFree(const std::string& transport);

}  // namespace tarvel::sim
