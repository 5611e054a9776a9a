#include "api/session.h"

#include <mutex>

#include "api/envelope.h"
#include "api/error_store.h"
#include "link/client.h"

namespace tarvel::api {

namespace {

struct Holder {
    std::mutex sessionMu;
    std::shared_ptr<Client> currentSession;
};

Holder& holder() {
    static Holder h;
    return h;
}

}  // namespace

std::shared_ptr<Client> getSession() {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    if (!h.currentSession) errorManager().SetErrorString("no session, create port first");
    return h.currentSession;
}

void setSession(std::shared_ptr<Client> client) {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    if (h.currentSession) (void)h.currentSession->Close();
    h.currentSession = std::move(client);
}

void clearSession() {
    Holder& h = holder();
    std::lock_guard lock(h.sessionMu);
    if (!h.currentSession) return;
    (void)h.currentSession->Close();
    h.currentSession.reset();
}

char* InstallSession(Result<std::unique_ptr<link::Client>> client) {
    if (!client.ok()) return jsonError(client.error());
    setSession(std::make_shared<Client>(std::move(client.value())));
    return jsonOK(std::monostate{}, std::nullopt);
}

}  // namespace tarvel::api
