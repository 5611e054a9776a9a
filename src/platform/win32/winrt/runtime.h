// The Windows Runtime functions of combase.dll, loaded at run time so that
// the library still loads (and its other links work) on a system without
// them; the apartment every calling thread works in; and the one way the
// backend obtains activation factories, which tests can replace.
#pragma once

#include <roapi.h>
#include <winstring.h>

#include <string_view>

#include "base/error.h"
#include "platform/win32/winrt/abi_base.h"

namespace tarvel::platform::winrt {

struct RuntimeFunctions {
    HRESULT(WINAPI* RoInitialize)(RO_INIT_TYPE type);
    void(WINAPI* RoUninitialize)();
    HRESULT(WINAPI* RoGetActivationFactory)(HSTRING class_id, REFIID iid, void** factory);
    HRESULT(WINAPI* WindowsCreateString)(LPCWSTR text, UINT32 length, HSTRING* string);
    HRESULT(WINAPI* WindowsDeleteString)(HSTRING string);
    PCWSTR(WINAPI* WindowsGetStringRawBuffer)(HSTRING string, UINT32* length);
    HRESULT(WINAPI* CoIncrementMTAUsage)(CO_MTA_USAGE_COOKIE* cookie);
    // The free-threaded marshaler the delegates aggregate; null where combase has none.
    HRESULT(WINAPI* CoCreateFreeThreadedMarshaler)(IUnknown* outer, IUnknown** marshaler);
};

// The functions, or null when this system has no Windows Runtime.
const RuntimeFunctions* Runtime();

// Obtains the activation factory (or statics) `iid` of a runtime class. The
// system's RoGetActivationFactory unless a test installed its own.
using ActivationFunction = HRESULT (*)(HSTRING class_id, const GUID& iid, void** factory);
HRESULT GetActivationFactory(std::string_view class_name, const GUID& iid, void** factory);
// Installs `function` (null: the system's again) and returns the one before.
ActivationFunction SetActivationFunction(ActivationFunction function);

// Keeps the calling thread in the multithreaded apartment for its lifetime:
// entered on construction and left on destruction, so that a host thread
// leaves a call into the backend in the apartment it came in with. A thread
// that is already in a single-threaded apartment is not changed; it reaches
// the backend's objects (all agile) through the process's MTA, which the
// backend keeps alive with CoIncrementMTAUsage from its first use on.
class ApartmentScope {
public:
    ApartmentScope();
    ~ApartmentScope();
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;

    // Why the thread could not take part (no runtime, RoInitialize refused).
    const Error& error() const { return error_; }

private:
    bool entered_ = false;
    Error error_;
};

}  // namespace tarvel::platform::winrt
