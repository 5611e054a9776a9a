#include "platform/win32/winrt/runtime.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win32/winrt/errors.h"

namespace tarvel::platform::winrt {

namespace {

// F is deduced from the field, so nothing checks that the name and the field belong together; a
// mismatched pair still compiles.
template <typename F>
bool Resolve(HMODULE module, const char* name, F& function) {
    FARPROC address = GetProcAddress(module, name);
    function = reinterpret_cast<F>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

const RuntimeFunctions* LoadRuntime() {
    // From the system directory only; the module stays loaded for the process.
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (combase == nullptr) return nullptr;
    static RuntimeFunctions functions;
    const bool complete = Resolve(combase, "RoInitialize", functions.RoInitialize) &&
                          Resolve(combase, "RoUninitialize", functions.RoUninitialize) &&
                          Resolve(combase, "RoGetActivationFactory", functions.RoGetActivationFactory) &&
                          Resolve(combase, "WindowsCreateString", functions.WindowsCreateString) &&
                          Resolve(combase, "WindowsDeleteString", functions.WindowsDeleteString) &&
                          Resolve(combase, "WindowsGetStringRawBuffer", functions.WindowsGetStringRawBuffer) &&
                          Resolve(combase, "CoIncrementMTAUsage", functions.CoIncrementMTAUsage);
    // Not needed to work: without it a delegate goes without a marshaler of its own.
    Resolve(combase, "CoCreateFreeThreadedMarshaler", functions.CoCreateFreeThreadedMarshaler);
    return complete ? &functions : nullptr;
}

// Tests the runtime itself because SetActivationFunction can hand this pointer to a caller, who
// may then call it directly.
HRESULT SystemActivation(HSTRING class_id, const GUID& iid, void** factory) {
    const RuntimeFunctions* runtime = Runtime();
    if (runtime == nullptr) return REGDB_E_CLASSNOTREG;
    return runtime->RoGetActivationFactory(class_id, iid, factory);
}

// Never null: it starts at the system's function and SetActivationFunction replaces null with
// that, so it is called without a test.
std::atomic<ActivationFunction> g_activation{&SystemActivation};

// The process's MTA, kept from the first call on so that the objects of one
// call are still there for the next, whichever thread makes it.
Error KeepMultithreadedApartment(const RuntimeFunctions& runtime) {
    // One attempt for the process. Its outcome is kept, so a failure is returned to later callers
    // too, without a retry.
    static std::once_flag once;
    static HRESULT result = S_OK;
    std::call_once(once, [&runtime] {
        // The cookie is dropped on purpose: without a matching decrement the MTA lasts as long as
        // the process.
        CO_MTA_USAGE_COOKIE cookie{};
        result = runtime.CoIncrementMTAUsage(&cookie);
    });
    if (FAILED(result)) return CallFailed("CoIncrementMTAUsage", result);
    return {};
}

}  // namespace

const RuntimeFunctions* Runtime() {
    // Initialised once even when threads race here. A null result is kept as well, so a failed
    // load is not tried again.
    static const RuntimeFunctions* runtime = LoadRuntime();
    return runtime;
}

HRESULT GetActivationFactory(std::string_view class_name, const GUID& iid, void** factory) {
    *factory = nullptr;
    const RuntimeFunctions* runtime = Runtime();
    if (runtime == nullptr) return REGDB_E_CLASSNOTREG;
    std::wstring wide(class_name.begin(), class_name.end());  // class names are ASCII
    HSTRING name = nullptr;
    HRESULT hr = runtime->WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &name);
    if (FAILED(hr)) return hr;
    hr = g_activation.load()(name, iid, factory);
    // The string is lent to the activation function for the call and freed whether or not that
    // succeeded.
    runtime->WindowsDeleteString(name);
    return hr;
}

ActivationFunction SetActivationFunction(ActivationFunction function) {
    // The exchange lets a test restore what it found by passing the returned pointer back in.
    return g_activation.exchange(function != nullptr ? function : &SystemActivation);
}

ApartmentScope::ApartmentScope() {
    const RuntimeFunctions* runtime = Runtime();
    if (runtime == nullptr) {
        error_ = NotAvailable();
        return;
    }
    if (Error err = KeepMultithreadedApartment(*runtime)) {
        error_ = err;
        return;
    }
    const HRESULT hr = runtime->RoInitialize(RO_INIT_MULTITHREADED);
    // S_FALSE, for a thread already in this apartment, counts as success and also needs its
    // RoUninitialize. RPC_E_CHANGED_MODE means a single-threaded apartment: no error, and nothing
    // to undo.
    if (SUCCEEDED(hr)) {
        entered_ = true;
    } else if (hr != RPC_E_CHANGED_MODE) {
        error_ = CallFailed("RoInitialize", hr);
    }
}

ApartmentScope::~ApartmentScope() {
    if (entered_) Runtime()->RoUninitialize();
}

}  // namespace tarvel::platform::winrt
