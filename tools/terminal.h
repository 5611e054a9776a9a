// Standard error as a terminal, where the tool shows progress.
#pragma once

namespace tarvel::tool {

bool StderrIsTerminal();

// Makes standard error's terminal read escape sequences where the system
// asks for that first (the Windows console: virtual terminal processing);
// true when "\033[K" then erases to the end of the line, false where it
// would print as it is (the progress line is then drawn with blanks).
bool EnableTerminalEscapes();
// Gives the terminal back its mode from before.
void RestoreTerminal();

}  // namespace tarvel::tool
