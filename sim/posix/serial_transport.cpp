// The --serial transport of tarvel-drive-sim: the drive on a pseudo-terminal.
#include "linux/pty_server.h"
#include "transport.h"

namespace tarvel::sim {
namespace {

// Owns the server for as long as the service lives. Destroying the service destroys the PtyServer,
// which stops its thread and removes the link.
class PtyService : public Service {
public:
    explicit PtyService(std::unique_ptr<PtyServer> server) : server_(std::move(server)) {}
    std::string Address() const override { return server_->Path(); }

private:
    std::unique_ptr<PtyServer> server_;
};

// The initialiser makes the call during static initialisation; the constant exists only to hold
// the result.
const bool registered = RegisterTransport({
    "serial",
    "serve RS-232 frames on a pseudo-terminal",
    {{"link", "PATH", "make PATH a symbolic link to the pty (replaces an old link; printed instead of the pty)"}},
    [](Drive& drive, const std::map<std::string, std::string>& options,
       std::string& error) -> std::unique_ptr<Service> {
        // Without --link the path is empty, which tells Start to create no link, and Address()
        // then gives the slave device.
        auto it = options.find("link");
        auto server = PtyServer::Start(drive, it == options.end() ? std::string() : it->second, error);
        // Start has already set error, so null is passed on without a message of its own.
        if (!server) return nullptr;
        return std::make_unique<PtyService>(std::move(server));
    },
});

// Several drives share the one line.
const bool registered_all = RegisterStartAll(
    "serial",
    [](const std::vector<Drive*>& drives, const std::map<std::string, std::string>& options,
       std::string& error) -> std::unique_ptr<Service> {
        // Same handling of the link as for one drive; only the overload of Start differs.
        auto it = options.find("link");
        auto server = PtyServer::Start(drives, it == options.end() ? std::string() : it->second, error);
        if (!server) return nullptr;
        return std::make_unique<PtyService>(std::move(server));
    });

}  // namespace
}  // namespace tarvel::sim
