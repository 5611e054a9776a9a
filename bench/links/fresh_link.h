// A fresh simulated drive for each benchmark run, in processes of its own so
// that this process's processor time is the host's alone: a drive on a
// pseudo-terminal, or a hub of the virtual CAN bus with a drive on it (named
// to the simulated vendor libraries of the test variant).
#pragma once

#include <memory>
#include <string>

#include "sim_process.h"

namespace tarvel::bench {

enum class LinkKind { Serial, Pcan, Cxcan };

const char* KindName(LinkKind kind);

class FreshLink {
public:
    // Starts the simulator processes, with the drives `nodes` ("1,2,5") on the
    // link; Error() says why when they did not start.
    explicit FreshLink(LinkKind kind, const std::string& nodes = "1");

    const std::string& Error() const { return error_; }
    // The pty of a serial drive, or the hub's "127.0.0.1:PORT".
    const std::string& Address() const { return address_; }
    // Makes a library session over this link; empty or the create's failure text.
    std::string OpenSession() const;

private:
    LinkKind kind_;
    std::unique_ptr<tool::SimProcess> hub_, drive_;
    std::string address_, error_;
};

}  // namespace tarvel::bench
