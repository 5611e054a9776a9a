// The Windows console prints escape sequences as they are ("[K") unless
// virtual terminal processing is on, which Windows 10 offers and older
// consoles refuse.
#include <windows.h>

#include "terminal.h"

namespace tarvel::tool {

namespace {
DWORD g_mode_before = 0;
bool g_changed = false;

HANDLE Stderr() { return GetStdHandle(STD_ERROR_HANDLE); }
}  // namespace

// A console, not a file, a pipe or NUL (which _isatty takes for a terminal).
bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(Stderr(), &mode) != 0;
}

bool EnableTerminalEscapes() {
    DWORD mode = 0;
    if (!GetConsoleMode(Stderr(), &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    if (!SetConsoleMode(Stderr(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    g_mode_before = mode;
    g_changed = true;
    return true;
}

void RestoreTerminal() {
    if (g_changed) SetConsoleMode(Stderr(), g_mode_before);
    g_changed = false;
}

}  // namespace tarvel::tool
