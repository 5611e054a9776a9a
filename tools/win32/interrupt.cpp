// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down set
// a flag. The handler runs on a thread of its own; for the last three Windows
// ends the process when it returns, so it waits (at most 4.5 s, inside the 5 s
// Windows allows) until the tool has brought the axis to rest.
#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace tarvel::tool {

namespace {
constexpr long kNoEvent = -1;
constexpr long kOwnRequest = -2;  // the tool's output is gone
std::atomic<long> g_event{kNoEvent};
HANDLE g_handled = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    long none = kNoEvent;
    g_event.compare_exchange_strong(none, static_cast<long>(event));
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

bool Interrupted() { return g_event.load() != kNoEvent; }

std::string StopReason() {
    switch (g_event.load()) {
        case CTRL_BREAK_EVENT: return "stopped by Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "console closing";
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return "session ending";
        case kOwnRequest: return "output closed";
        default: return "interrupted";
    }
}

void RequestStop() {
    long none = kNoEvent;
    g_event.compare_exchange_strong(none, kOwnRequest);
}

void InterruptHandled() {
    if (g_handled) SetEvent(g_handled);
}

}  // namespace tarvel::tool
