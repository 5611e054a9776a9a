#include "platform/process_end.h"

#include <windows.h>

namespace tarvel::platform {

namespace {

using ShutdownInProgress = BOOLEAN(WINAPI*)();

// ntdll's flag for "DLL_PROCESS_DETACH of a process that exits" (the
// lpReserved != NULL of DllMain), readable from a static destructor. Looked
// up when the library loads, so that the end needs no lazy initialisation.
const ShutdownInProgress kShutdownInProgress = reinterpret_cast<ShutdownInProgress>(
    reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));

}  // namespace

bool ProcessIsEnding() { return kShutdownInProgress && kShutdownInProgress(); }

void KeepLoadedUntilProcessEnds() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&KeepLoadedUntilProcessEnds), &self);
}

}  // namespace tarvel::platform
