// A registry of fixed error values: a struct whose members are the values,
// each declared with its text, made once for the process so that a caller
// tests for a value with Is() wherever it was raised.
//
//     struct DriveErrors : ErrorRegistry<DriveErrors> {
//         using ErrorRegistry::ErrorRegistry;
//         Error NoAnswer = Error::New("no answer");
//     };
//     const DriveErrors& Errors();  // one source file: { return DriveErrors::Instance(); }
//
// Instance() makes every member on its first call, in declaration order. A
// registry can't be copied, and nothing but Instance() can make one, so no
// second value with the same text and an identity of its own appears. The
// accessor stays in one source file so that the registry lives in its
// layer's objects, as one function-local object.
#pragma once

#include "base/error.h"

namespace tarvel {

template <typename Values>
class ErrorRegistry {
    // Only Instance() can name it, and so only Instance() can make a registry.
    class Key {
        explicit Key() = default;
        friend ErrorRegistry;
    };

public:
    explicit ErrorRegistry(Key) {}
    ErrorRegistry(const ErrorRegistry&) = delete;
    ErrorRegistry& operator=(const ErrorRegistry&) = delete;

    static const Values& Instance() {
        static const Values values{Key{}};
        return values;
    }
};

}  // namespace tarvel
