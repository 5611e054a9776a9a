/*
 * Keeps the current client behind one mutex and hands out shared ownership of it. Replacing or
 * clearing closes the client first, so a caller still holding it keeps a valid object whose link
 * has been closed.
 */
#include "api/session.h"

#include <mutex>

#include "api/error_store.h"
#include "api/errors.h"
#include "link/client.h"

namespace tarvel::api {

namespace {

struct Holder {
    std::mutex sessionMu;
    std::shared_ptr<Client> currentSession;
};

// Built on the first call, so it does not depend on the initialisation order of other globals.
Holder& holder() {
    static Holder h;
    return h;
}

}  // namespace

std::shared_ptr<Client> getSession() {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    if (!h.currentSession) errorManager().SetError(Errors().NoSession);
    return h.currentSession;
}

void setSession(std::shared_ptr<Client> client) {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    // Closing under the lock makes a concurrent getSession wait and then receive the new client.
    if (h.currentSession) IgnoreError(h.currentSession->Close(), "replacing a session never fails");
    h.currentSession = std::move(client);
}

void clearSession() {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    if (!h.currentSession) return;
    IgnoreError(h.currentSession->Close(), "close_session never fails");
    h.currentSession.reset();
}

Error InstallSession(Result<std::unique_ptr<link::Client>> client, NodeField nodes) {
    if (!client.ok()) return client.error();
    setSession(std::make_shared<Client>(std::move(client.value()), nodes));
    return {};
}

}  // namespace tarvel::api
