// The scripted peer on each kind of link, opened as the C API's session the
// way a host would (the Bluetooth LE link through the internal session
// installer, as no export opens one):
//
//   serial  a pseudo-terminal; the peer on its master side
//   pcan,   a hub of the virtual CAN bus of its own and the peer as a
//   cxcan   participant on it, reached through the simulated vendor libraries
//   ble     the peer as a peripheral of the simulated Bluetooth LE stack
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "misbehaving/scripted_peer.h"
#include "support/link_kind.h"

namespace tarvel::misbehaving {

using Kind = testing::LinkKind;
using testing::NameOf;

class PeerLink {
public:
    virtual ~PeerLink() = default;
    // Makes this link the session; the create's envelope.
    virtual std::string Open() = 0;
    // How long one exchange of this link waits for an answer.
    virtual std::chrono::milliseconds AnswerWait() const = 0;
    // Waits until everything the peer sent has reached the library's side
    // of the link (its input buffer, its adapter, its receive queue); false
    // when that did not happen in time.
    virtual bool Settle() = 0;
};

// Null with `error` when the link cannot be set up.
std::unique_ptr<PeerLink> NewPeerLink(Kind kind, ScriptedPeer& peer, std::string& error);

}  // namespace tarvel::misbehaving
