/*
 * Asks the system whether standard error is attached to a terminal.
 */
#include <unistd.h>

#include "terminal.h"

namespace tarvel::tool {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tarvel::tool
