// The frame every export runs in: what it checks, in which order, and how
// its outcome becomes the envelope and the last error.
//
// Every call checks in the same order: its pointer arguments for null, then
// the session, then the host's names and ranges; only then does it make its
// drive transfers. The first failure decides the envelope and nothing after
// it runs, so a call that fails a check sends nothing. Every failure envelope
// is built by jsonError or jsonErrorString, which store its text first, so
// after a call the last-error store holds the envelope's "error" text, or
// nothing after a success (when a call empties the store is its StoreRule).
// No exception leaves the frame: one that escapes becomes a failure envelope.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "api/client.h"
#include "api/envelope.h"
#include "api/error_store.h"
#include "api/errors.h"
#include "api/guard.h"
#include "api/session.h"
#include "base/result.h"

namespace tarvel::api {

// When a call empties the last-error store.
enum class StoreRule {
    kClearOnEntry,        // first thing (the serial create, close, listing and object calls)
    kClearAfterChecks,    // once every check passed, before the link opens (the CAN creates)
    kClearedByTransfers,  // never by the call itself: each transfer empties it (the motion calls)
};

// A pointer argument and the failure text when it is null.
struct PointerCheck {
    const void* pointer;
    const char* failure;  // e.g. "dataType pointer is null"
};

struct Frame {
    StoreRule store = StoreRule::kClearOnEntry;
    std::initializer_list<PointerCheck> pointers = {};
    bool session = false;  // the call needs the session; none fails with Errors().NoSession
};

// What a call returns on success: the envelope's "data" and "unit".
struct Reply {
    Data data;
    std::optional<std::string> unit = std::nullopt;
};
using Outcome = Result<Reply>;

// Success without data when `err` is empty, else err.
inline Outcome Completed(const Error& err) {
    if (err) return err;
    return Reply{};
}

// For calls without names or ranges to check.
inline Result<std::monostate> NoChecks(Client* /*session*/) { return std::monostate{}; }

// Runs one export.
//   checks(Client* session) -> Result<Args>: the names and ranges; Args is
//     what the transfers need of them (a data type, a bit rate, ...).
//   body(Client* session, Args& args) -> Outcome: the transfers.
// `session` is the call's session when the frame asks for one, else null.
template <typename Checks, typename Body>
char* Call(const Frame& frame, Checks&& checks, Body&& body) noexcept {
    return Guarded([&]() -> char* {
        if (frame.store == StoreRule::kClearOnEntry) errorManager().ClearError();
        for (const PointerCheck& argument : frame.pointers) {
            if (argument.pointer == nullptr) return jsonErrorString(argument.failure);
        }
        std::shared_ptr<Client> session;
        if (frame.session) {
            session = getSession();
            // getSession has stored the text already, under the session lock.
            if (!session) return ToCString(jsonResponseString(false, {}, {}, Errors().NoSession.Message()));
        }
        auto args = checks(session.get());
        if (!args) return jsonError(args.error());
        if (frame.store == StoreRule::kClearAfterChecks) errorManager().ClearError();
        Outcome outcome = body(session.get(), *args);
        if (!outcome) return jsonError(outcome.error());
        return jsonOK(outcome->data, outcome->unit);
    });
}

// The calls without an envelope share only the guard: an exception ends the
// call quietly, with `fallback` as its result where it has one.
template <typename Body>
void Quietly(Body&& body) noexcept {
    try {
        body();
    } catch (...) {}
}

template <typename T, typename Body>
T Quietly(T fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

}  // namespace tarvel::api
