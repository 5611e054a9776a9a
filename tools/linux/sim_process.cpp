// Starts tarvel-drive-sim with posix_spawn and reads the line it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"

extern char** environ;

namespace tarvel::tool {

namespace {

constexpr const char* kSimName = "tarvel-drive-sim";
constexpr int kStartTimeoutMs = 5000;
constexpr auto kStopTimeout = std::chrono::seconds(2);

// Gives "." when the link cannot be read. readlink writes no terminator, so the path is built from
// the returned length: /opt/bin/tarvel gives /opt/bin.
std::string ExecutableDir() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string path(buf.data(), static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Beside the tool (installed), or the build tree's sim/ beside tools/.
std::string FindSim() {
    // The first candidate that can be executed wins; an empty result makes StartSimProcess report
    // that none was found.
    const std::string dir = ExecutableDir();
    for (const std::string& candidate : {dir + "/" + kSimName, dir + "/../sim/" + kSimName}) {
        if (IsExecutable(candidate)) return candidate;
    }
#ifdef TARVEL_SIM_BUILD_PATH
    if (IsExecutable(TARVEL_SIM_BUILD_PATH)) return TARVEL_SIM_BUILD_PATH;
#endif
    return {};
}

// Owns a running simulator: the child process, the read end of its output pipe and the thread that
// drains it. WaitForAddress must succeed before Address means anything.
class PosixSim : public SimProcess {
public:
    PosixSim(pid_t pid, int out_fd) : pid(pid), out_fd(out_fd) {}
    ~PosixSim() override {
        Stop();
        // The simulator has ended: its end of the pipe is closed, so the drain sees the end.
        if (drain.joinable()) drain.join();
        // Closed last, because the drain thread uses this descriptor until it has been joined.
        close(out_fd);
    }

    const std::string& Address() const override { return address; }

    // Reads the first line the simulator prints; its last word is the address.
    std::string WaitForAddress() {
        std::string line;
        // One deadline for the whole line: each round polls only for the time left, so output that
        // comes in pieces cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "the drive simulator printed nothing within 5 s";
            pollfd p{out_fd, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;
            char buf[256];
            const ssize_t n = read(out_fd, buf, sizeof buf);
            if (n <= 0) return "the drive simulator ended before it printed its address";
            line.append(buf, static_cast<size_t>(n));
        }
        line.erase(line.find('\n'));
        const auto space = line.find_last_of(" \t");
        // A line such as "ready on /dev/pts/3" gives "/dev/pts/3"; a line without blanks is the
        // address as a whole.
        address = space == std::string::npos ? line : line.substr(space + 1);
        if (address.empty()) return "unexpected output of the drive simulator: " + line;
        // Whatever the simulator prints later is read and dropped, so that it never blocks on a full pipe.
        drain = std::thread([fd = out_fd] {
            char buf[256];
            while (true) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n == 0 || (n < 0 && errno != EINTR)) return;
            }
        });
        return {};
    }

private:
    void Stop() {
        // A pid of -1 marks a simulator already reaped; kill would take it to mean every process
        // the tool may signal.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            // Either reaped just now or no longer a child to wait for; in both cases nothing is
            // left to stop.
            if (r == pid || (r < 0 && errno != EINTR)) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // SIGKILL cannot be caught, so the wait below can block until the child is reaped.
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
    }

    pid_t pid;
    int out_fd;
    std::string address;
    std::thread drain;
};

}  // namespace

SimStart StartSimProcess(const std::vector<std::string>& options) {
    const std::string exe = FindSim();
    if (exe.empty()) return {nullptr, std::string(kSimName) + " not found beside the tool or in the build tree"};

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of this simulator and later ones. The copy that adddup2
    // puts on descriptor 1 lacks the flag and stays open as standard output.
    if (pipe2(fds, O_CLOEXEC) != 0) return {nullptr, std::string("pipe: ") + std::strerror(errno)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);

    std::vector<std::string> args = {exe};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until posix_spawn has
    // returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the simulator a process group of its own: Ctrl-C at the terminal reaches the
    // tool but not the simulator, which can still answer while the axis is brought to rest.
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the tool held this write end open, the end of the simulator would never show as end of
    // file, and the drain thread could not be joined.
    close(fds[1]);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        close(fds[0]);
        return {nullptr, "cannot start " + exe + ": " + std::strerror(rc)};
    }
    // PosixSim now owns the process and the read end; when no address comes, the early return
    // destroys it and so stops the simulator.
    auto sim = std::make_unique<PosixSim>(pid, fds[0]);
    if (std::string error = sim->WaitForAddress(); !error.empty()) return {nullptr, error};
    return {std::move(sim), {}};
}

bool SetSimCanHub(const std::string& address, std::string& error) {
    // Changes the tool's own environment and replaces an earlier value; processes spawned
    // afterwards inherit it.
    if (setenv("TARVEL_SIM_CAN_HUB", address.c_str(), 1) != 0) {
        error = std::string("cannot set TARVEL_SIM_CAN_HUB: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Null tells the check of --sim that the serial simulator can be used here.
const char* SerialSimUnavailable() { return nullptr; }

}  // namespace tarvel::tool
