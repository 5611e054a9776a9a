// The simulated drives of the end-to-end tests, in this process.
#include <memory>
#include <mutex>

#include "e2e/drive_under_test.h"
#include "options.h"
#include "posix/pty_server.h"

namespace tarvel::e2e {

namespace {

// The drives stand before the servers started on them: members are destroyed in reverse order, so
// each server goes before its drive does.
struct Drives {
    sim::Drive drive{1};
    sim::Drive silent{1};
    std::unique_ptr<sim::PtyServer> server;
    std::unique_ptr<sim::PtyServer> silent_server;

    Drives() {
        std::string error;
        server = sim::PtyServer::Start(drive, "", error);
        silent_server = sim::PtyServer::Start(silent, "", error);
        sim::Faults mute;
        mute.silent = true;
        silent.SetFaults(mute);
    }
};

// Built on the first call and kept until the process ends, so faults and object values set by one
// test are still there for the next.
Drives& drives() {
    static Drives d;
    return d;
}

}  // namespace

std::string DrivePort() { return drives().server ? drives().server->Path() : "no simulator"; }
std::string SilentDrivePort() { return drives().silent_server ? drives().silent_server->Path() : "no simulator"; }
bool HasDirectAccess() { return true; }
std::optional<int64_t> GetInt(uint32_t od) { return drives().drive.ReadInt(od); }

bool SplitNextAnswers(unsigned count) {
    // Starting from the faults in force keeps the other settings; SetFaults below starts from a
    // fresh set, so empty options clear everything.
    sim::Faults f = drives().drive.GetFaults();
    f.split = {4, 6};
    f.split_pause = std::chrono::milliseconds(20);
    f.count = count;
    drives().drive.SetFaults(f);
    return true;
}

bool SetFaults(const std::vector<std::string>& options) {
    sim::Faults f;
    std::string error;
    if (!sim::ParseFaults(options, f, error)) return false;
    drives().drive.SetFaults(f);
    return true;
}

}  // namespace tarvel::e2e
