// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down set
// a flag. The handler runs on a thread of its own; for the last three Windows
// ends the process when it returns, so it waits (at most 4.5 s, inside the 5 s
// Windows allows) until the tool has brought the axis to rest.
#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace tarvel::tool {

namespace {
std::atomic<bool> g_interrupted{false};
HANDLE g_handled = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    g_interrupted.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_handled) WaitForSingleObject(g_handled, 4500);
    }
    return TRUE;
}
}  // namespace

void InstallInterruptHandler() {
    g_handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() { return g_interrupted.load(); }

void InterruptHandled() {
    if (g_handled) SetEvent(g_handled);
}

}  // namespace tarvel::tool
