// tarvel-drive-sim run as a test fixture runs it: standard output read for the
// path line (and command answers), standard input for --commands; standard
// error too where a test reads why the simulator did not start.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvel::sim::test {

class SimProcess {
public:
    using Clock = std::chrono::steady_clock;
    enum class Errors { Inherited, OnOutput };

    explicit SimProcess(std::vector<std::string> args, Errors errors = Errors::Inherited) {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors == Errors::OnOutput) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        args.insert(args.begin(), TARVEL_DRIVE_SIM_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~SimProcess() {
        if (pid_ > 0) Stop(SIGKILL);
        ::close(out_);
        ::close(in_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // One line of standard output (without its line feed); empty after 5 s.
    std::string Line() {
        const auto t0 = Clock::now();
        while (buffered_.find('\n') == std::string::npos && MsSince(t0) < 5000) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char c[256];
            const ssize_t n = ::read(out_, c, sizeof c);
            if (n <= 0) break;
            buffered_.append(c, static_cast<size_t>(n));
        }
        const size_t end = buffered_.find('\n');
        if (end == std::string::npos) return {};
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }
    void Send(const std::string& line) { [[maybe_unused]] auto n = ::write(in_, line.data(), line.size()); }

    // Sends `signal` and waits (at most 5 s, then SIGKILL) for the exit; returns the wait status.
    int Stop(int signal) {
        ::kill(pid_, signal);
        return Exit();
    }
    // Waits at most 5 s for the program to end by itself (then kills it); returns the wait status.
    int Exit() {
        int status = -1;
        const auto t0 = Clock::now();
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (MsSince(t0) > 5000) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return status;
    }

private:
    static long MsSince(Clock::time_point t) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    }

    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    std::string buffered_;
};

}  // namespace tarvel::sim::test
