// The end of the process, as a library sees it.
//
// When a Windows process ends (return from main, exit(), ExitProcess), the
// system first stops every other thread, wherever it is (inside a lock,
// inside a call on a port), and then runs the libraries' static destructors.
// A destructor that then waits for one of our threads, wakes a condition a
// dead thread sleeps on, or takes a lock a dead thread held, waits for ever.
#pragma once

namespace tarvel::platform {

// True while the process is ending with its other threads already stopped
// (Windows, at process exit); then nothing may wait for another thread.
// False otherwise: on POSIX the threads still run while exit() and dlclose()
// run the destructors, which can end them in order.
bool ProcessIsEnding();

// Keeps this library loaded until the process ends, so that no unloading
// removes the code a thread of ours runs. Windows pins the DLL: FreeLibrary
// with a link open returns at once and the library stays until the end.
// POSIX does nothing: dlclose() runs the destructors, which end our threads
// before the code goes.
void KeepLoadedUntilProcessEnds();

}  // namespace tarvel::platform
