// Serves a Drive over a pseudo-terminal, as a drive on an RS-232 line would:
// the host opens the pty's slave (or the symbolic link to it) like any serial
// port and exchanges 10-byte frames with it.
//
//   sim::Drive drive(1);
//   std::string error;
//   auto server = sim::PtyServer::Start(drive, "/tmp/ttyDRIVE", error);
//   // ... open server->Path() as a serial port ...
//   server.reset();  // stops serving and removes the link
//
// Both sides of the pty are raw (no echo, no line editing, 8 bits). The server
// keeps its own descriptor of the slave open, so a host may close and reopen
// the port as often as it likes without the master seeing a hangup; the
// settings a host applies stay in place meanwhile.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drive.h"
#include "serial_framing.h"

namespace tarvel::sim {

class PtyServer {
public:
    // Opens the pty, links `link_path` to its slave (when not empty) and starts
    // serving on a thread of its own. An existing symbolic link at `link_path`
    // is replaced; any other file there is left alone and Start fails.
    // `drive` must outlive the server. Returns null and sets `error` on failure.
    static std::unique_ptr<PtyServer> Start(Drive& drive, const std::string& link_path, std::string& error);
    // Several drives on one line, each answering the frames of its node (a
    // multi-drop RS-485 bus, as a host sees it). `drives` must not be empty.
    static std::unique_ptr<PtyServer> Start(const std::vector<Drive*>& drives, const std::string& link_path,
                                            std::string& error);

    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;
    // Stops serving (within the longest pause in progress, at most a few ms
    // after the wake-up) and removes the link if it still points to this pty.
    ~PtyServer();

    // The slave device, for example /dev/pts/7.
    const std::string& SlavePath() const { return slave_path_; }
    // What a host opens: the link when one was asked for, else the slave.
    const std::string& Path() const { return link_path_.empty() ? slave_path_ : link_path_; }

private:
    explicit PtyServer(const std::vector<Drive*>& drives) {
        for (Drive* d : drives) framings_.emplace_back(*d);
    }
    void Run();
    // Waits `ms` unless stopped meanwhile; false when stopped.
    bool Pause(int ms);
    // Writes all bytes, waiting for room at most about a second (then drops the rest).
    void WriteAll(const std::vector<uint8_t>& bytes);
    void Stop();

    std::vector<SerialFraming> framings_;  // one per drive; each sees every byte
    int master_ = -1;
    int slave_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::string slave_path_;
    std::string link_path_;
    std::thread thread_;
};

}  // namespace tarvel::sim
