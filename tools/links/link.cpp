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

std::unique_ptr<Link> Link::Open(const LinkChoice& choice, std::string& error, std::string& envelope) {
    if (!choice.kind) {
        error = "no link given";
        return nullptr;
    }
    std::unique_ptr<Link> link(new Link());
    if (choice.kind->describe) link->Describe(choice.kind->describe(choice));
    Envelope env = choice.kind->open(choice, *link);
    if (!env.ok) {
        error = env.error.value_or("unknown error");
        // The library's text, and where the link was to go unless it says so itself.
        if (!link->Description().empty() && error.find(choice.value.empty() ? link->Description() : choice.value) ==
                                                std::string::npos)
            error += " (" + link->Description() + ")";
        envelope = env.text;
        return nullptr;
    }
    return link;
}

std::vector<int> SimulatedNodes(const LinkChoice& choice) {
    if (!choice.sim_nodes.empty()) return choice.sim_nodes;
    if (!choice.command_nodes.empty()) return choice.command_nodes;
    return {1};
}

std::string CanChannel(const LinkChoice& choice) {
    return choice.kind && choice.kind->can_channel ? choice.kind->can_channel(choice) : std::string();
}

const LinkKind* FindLinkKind(const std::string& option) {
    for (const LinkKind* k : LinkKinds())
        if (option == k->option) return k;
    return nullptr;
}

}  // namespace tarvel::tool
