// Error values with identity, wrapping and joining.
//
// An Error is either empty (success) or refers to an immutable node that
// holds its text and the errors it wraps. Identity is the node itself: an
// error value created once and handed around compares equal to itself only,
// and Is() also finds it inside wrapped and joined errors. Errors travel as
// return values; nothing in this library throws them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvel {

class [[nodiscard]] Error {
public:
    Error() = default;

    // A new error with its own identity.
    static Error New(std::string message);
    // A new error with the text `message` that wraps `cause`: Is(result, cause) holds.
    static Error Wrap(std::string message, const Error& cause);
    // "prefix" + cause text, wrapping cause (the "prefix%w" form).
    static Error WrapPrefix(const std::string& prefix, const Error& cause);
    // Two errors in one: the text is a's text, a line feed and b's text; Is() matches either.
    static Error Join(const Error& a, const Error& b);

    explicit operator bool() const { return node_ != nullptr; }
    bool ok() const { return node_ == nullptr; }

    // The text; empty for the empty error.
    const std::string& Message() const;

    friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

private:
    struct Node {
        std::string message;
        std::vector<Error> causes;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    std::shared_ptr<const Node> node_;

    friend bool Is(const Error& err, const Error& target);
};

// True when err is target, or wraps or joins target at any depth.
bool Is(const Error& err, const Error& target);

// Drops an error on purpose. `why` says, where the call is made, why nothing
// better can be done with it; it is not used otherwise.
inline void IgnoreError(const Error& /*err*/, const char* /*why*/) {}

}  // namespace tarvel
