// The user's request to stop: SIGINT and SIGTERM on POSIX; Ctrl-C,
// Ctrl-Break and closing the console on Windows. The handler only notes the
// request; the commands look at it between their calls to the drive and
// bring the axis to rest before the tool exits with status 130.
#pragma once

#include <chrono>

namespace tarvel::tool {

inline constexpr int kInterruptedExit = 130;

void InstallInterruptHandler();
bool Interrupted();

// Sleeps for `duration`, or less when a stop is requested meanwhile; true
// when one was requested.
bool SleepUnlessInterrupted(std::chrono::milliseconds duration);

// Tells a handler that holds the process open (Windows, console closing)
// that the tool has done what it had to and may end.
void InterruptHandled();

}  // namespace tarvel::tool
