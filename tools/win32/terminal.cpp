/*
 * Asks the C runtime whether stderr is a character device.
 */
#include <io.h>
#include <stdio.h>

#include "terminal.h"

namespace tarvel::tool {

// _isatty's nonzero result need not be 1.
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace tarvel::tool
