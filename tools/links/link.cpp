#include "links/link.h"

#include "tarvel/tarvel.h"

namespace tarvel::tool {

Link::~Link() {
    TakeResult(close_session());
    sim_ble.reset();
    // The drive before the hub it talks over.
    while (!sims.empty()) sims.pop_back();
}

const SimProcess& Link::Keep(std::unique_ptr<SimProcess> process) {
    sims.push_back(std::move(process));
    return *sims.back();
}

Envelope ToolFailure(std::string error) {
    Envelope env;
    env.error = std::move(error);
    return env;
}

std::unique_ptr<Link> Link::Open(const LinkChoice& choice, int node, std::string& error, std::string& envelope) {
    if (!choice.kind) {
        error = "no link given";
        return nullptr;
    }
    std::unique_ptr<Link> link(new Link());
    Envelope env = choice.kind->open(choice, node, *link);
    if (!env.ok) {
        error = env.error.value_or("unknown error");
        envelope = env.text;
        return nullptr;
    }
    return link;
}

const LinkKind* FindLinkKind(const std::string& option) {
    for (const LinkKind* k : LinkKinds())
        if (option == k->option) return k;
    return nullptr;
}

}  // namespace tarvel::tool
