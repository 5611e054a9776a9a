// The BlueZ stand-in (sim/bluez/bluez_standin.py) for tests of the BlueZ
// backend: a private D-Bus bus for the test process, named to the D-Bus
// client by DBUS_SYSTEM_BUS_ADDRESS as a system bus would be, and the
// stand-in on it, bridged to a tarvel-drive-sim of its own. Both end with the
// test (and with the test process, should it die).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarvel::testing {

// The test process's private bus, started on first use and stopped at exit.
// Its address is in DBUS_SYSTEM_BUS_ADDRESS from then on.
const std::string& PrivateSystemBus();

// A child process with its standard input and output on pipes.
class Child {
public:
    Child() = default;
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts `argv`; it gets SIGTERM should this process end first. With
    // `quiet`, its standard error goes to /dev/null.
    bool Start(const std::vector<std::string>& argv, bool quiet = false);
    // One line of its output without the line feed; false at the end or after `limit`.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit);
    bool WriteLine(const std::string& line);
    // Closes its input, waits up to `limit` for it to end, then kills it.
    void Stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

class BluezStandIn {
public:
    // Starts the stand-in with these options (see bluez_standin.py --help).
    explicit BluezStandIn(const std::vector<std::string>& options = {});
    ~BluezStandIn() { Stop(); }

    bool ready() const { return ready_; }
    // A command line; its one answer line ("ok", "error: ...", JSON).
    std::string Command(const std::string& line);
    // `get KEY`: a value of the stand-in's state as JSON text.
    std::string Get(const std::string& key) { return Command("get " + key); }
    // Stops it (and its drive simulator) and waits until it has ended.
    void Stop();

private:
    Child child_;
    bool ready_ = false;
};

// The drive simulator's and the stand-in's files.
std::string DriveSimPath();

}  // namespace tarvel::testing
