#include <unistd.h>

#include "terminal.h"

namespace tarvel::tool {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A POSIX terminal reads escape sequences as it is.
bool EnableTerminalEscapes() { return true; }
void RestoreTerminal() {}

}  // namespace tarvel::tool
