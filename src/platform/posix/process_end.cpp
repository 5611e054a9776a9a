/*
 * Constant answers for POSIX, where exit leaves other threads running.
 */
#include "platform/process_end.h"

namespace tarvel::platform {

bool ProcessIsEnding() { return false; }

void KeepLoadedUntilProcessEnds() {}

}  // namespace tarvel::platform
