/*
 * Blocks a thread until SIGINT or SIGTERM arrives, optionally handing over lines from standard
 * input meanwhile. The constructor opens a pipe and installs a handler that writes a byte into it,
 * Wait polls the read end, and the destructor puts the earlier handlers back. The write end sits
 * in a file-wide variable because a handler receives no context, so one instance at a time can be
 * active.
 */
#include "stop_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tarvel::sim {

namespace {
int g_signal_pipe = -1;
struct sigaction g_old_int {
}, g_old_term{};

void OnSignal(int) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}
}  // namespace

StopSignal::StopSignal() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signal_pipe = pipe_[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &g_old_int);
    ::sigaction(SIGTERM, &sa, &g_old_term);
}

StopSignal::~StopSignal() {
    if (pipe_[0] < 0) return;
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    // Cleared only after the old handlers are back, so OnSignal never sees -1 here.
    g_signal_pipe = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopSignal::Wait(const std::function<void(const std::string&)>& on_line) {
    if (pipe_[0] < 0) return;
    bool reading = static_cast<bool>(on_line);
    std::string line;
    for (;;) {
        pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int r = ::poll(fds, reading ? 2 : 1, -1);
        if (r < 0 && errno != EINTR) return;
        // The byte stays in the pipe, so a later Wait returns at once too.
        if (fds[0].revents & POLLIN) return;
        if (!reading || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // At end of input poll would report stdin ready forever; dropping it leaves a quiet
            // wait for the signal.
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) reading = false;
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                line += chunk[i];
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            on_line(line);
            line.clear();
        }
    }
}

}  // namespace tarvel::sim
