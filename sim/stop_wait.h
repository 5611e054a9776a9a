// The executable's main loop: wait for SIGINT or SIGTERM (on Windows Ctrl-C,
// Ctrl-Break or the console closing), reading command
// lines from standard input meanwhile if asked to.
#pragma once

#include <functional>
#include <string>

namespace tarvel::sim {

// Catches SIGINT and SIGTERM from construction on (so a signal that comes
// while the program is still starting is not lost) until destruction.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Blocks until SIGINT or SIGTERM. With `on_line` set, each line of standard
    // input is handed to it as it arrives (without its line feed); the end of
    // input just stops the reading.
    void Wait(const std::function<void(const std::string&)>& on_line);

private:
    int pipe_[2] = {-1, -1};  // POSIX: the self-pipe of the signal handler
};

}  // namespace tarvel::sim
