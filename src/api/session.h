// The session holder: at most one open link per process.
#pragma once

#include <memory>

#include "api/client.h"
#include "base/result.h"

namespace tarvel::api {

// The current session, shared with the caller so that it stays valid while
// the call runs even if it is replaced or closed meanwhile. None: stores
// Errors().NoSession's text as the last error and returns null.
std::shared_ptr<Client> getSession();
// Makes `client` current; the previous link (if any) is closed first, its
// close error ignored.
void setSession(std::shared_ptr<Client> client);
// Closes and forgets the current session, if any.
void clearSession();

// The end of every create call: a link that opened becomes the session (the
// previous one closes); one that failed leaves the previous session as it is
// and its error is returned. `nodes`: where the link carries the node number.
Error InstallSession(Result<std::unique_ptr<link::Client>> client, NodeField nodes);

}  // namespace tarvel::api
