// Every export runs its body through Guarded so that no exception ever
// crosses the C boundary: one that escapes becomes a failure envelope.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "api/envelope.h"

namespace tarvel::api {

template <typename Body>
char* Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return jsonErrorString("out of memory");
    } catch (const std::exception& e) {
        return jsonErrorString(std::string("internal error: ") + e.what());
    } catch (...) {
        return jsonErrorString("internal error");
    }
}

}  // namespace tarvel::api
