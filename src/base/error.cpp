/*
 * Builds immutable error nodes and searches through them. Copies of an Error share one node, so
 * identity survives copying, and wrapped causes link the nodes into a graph.
 */
#include "base/error.h"

namespace tarvel {

namespace {
const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}
}  // namespace

Error Error::New(std::string message) { return Error(std::make_shared<const Node>(Node{std::move(message), {}})); }

Error Error::Wrap(std::string message, const Error& cause) {
    std::vector<Error> causes;
    // An empty cause is left out, yet the result is still an error.
    if (cause) causes.push_back(cause);
    return Error(std::make_shared<const Node>(Node{std::move(message), std::move(causes)}));
}

Error Error::WrapPrefix(const std::string& prefix, const Error& cause) { return Wrap(prefix + cause.Message(), cause); }

Error Error::Join(const Error& a, const Error& b) {
    // With one side empty the other is returned itself, keeping its identity; two empty errors
    // give an empty one.
    if (!a) return b;
    if (!b) return a;
    return Error(std::make_shared<const Node>(Node{a.Message() + "\n" + b.Message(), {a, b}}));
}

const std::string& Error::Message() const { return node_ ? node_->message : EmptyText(); }

bool Is(const Error& err, const Error& target) {
    if (!err || !target) return !err && !target;
    if (err.node_ == target.node_) return true;
    // The recursion ends because a node's causes exist before it does, which rules out cycles.
    for (const Error& cause : err.node_->causes) {
        if (Is(cause, target)) return true;
    }
    return false;
}

}  // namespace tarvel
