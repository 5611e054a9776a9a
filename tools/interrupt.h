// The request to stop: SIGINT, SIGTERM, SIGHUP (the terminal closed) and
// SIGPIPE (the reader of the output went away) on POSIX; Ctrl-C, Ctrl-Break
// and closing the console on Windows; and the tool's own output failing for
// good. The handler only notes the request; the commands look at it between
// their calls to the drive, and the tool brings every axis it may have set
// moving to rest, and ends the simulators it started, before it exits with
// status 130.
#pragma once

#include <chrono>
#include <string>

namespace tarvel::tool {

inline constexpr int kInterruptedExit = 130;

void InstallInterruptHandler();
bool Interrupted();

// What asked to stop, in a word for the report: "interrupted" (Ctrl-C),
// "terminated", "hung up", "output closed".
std::string StopReason();

// A stop the tool asks for itself: its standard output is gone (a pipe
// whose reader ended, on a system without SIGPIPE).
void RequestStop();

// Sleeps for `duration`, or less when a stop is requested meanwhile; true
// when one was requested.
bool SleepUnlessInterrupted(std::chrono::milliseconds duration);

// Tells a handler that holds the process open (Windows, console closing)
// that the tool has done what it had to and may end.
void InterruptHandled();

}  // namespace tarvel::tool
