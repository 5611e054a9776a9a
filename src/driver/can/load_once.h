// The once-guard around loading a vendor library: the loading runs exactly
// once per process, whatever its outcome, even when several threads create
// drivers at the same time (the others wait for it).
#pragma once

#include <memory>
#include <mutex>

#include "base/result.h"

namespace tarvel::driver::can {

template <typename T>
class LoadOnce {
public:
    // The call that runs `load` (a callable returning Result<std::shared_ptr<T>>)
    // gets its outcome; every call after it gets the object it made, or
    // `later_error` when it failed: a failed load is final for the process.
    template <typename Load>
    Result<std::shared_ptr<T>> Get(Load&& load, const Error& later_error) {
        Error first;
        std::call_once(once, [&] {
            Result<std::shared_ptr<T>> loaded = load();
            if (loaded.ok()) {
                object = std::move(loaded.value());
            } else {
                first = loaded.error();
            }
        });
        if (first) return first;
        if (!object) return later_error;
        return object;
    }

private:
    std::once_flag once;
    // Written inside call_once only; call_once orders it before every later read.
    std::shared_ptr<T> object;
};

}  // namespace tarvel::driver::can
