#include "bluetooth/bluez/standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;

class PrivateBus {
public:
    PrivateBus() {
        // The address is printed to descriptor 1, the pipe that ReadLine reads. With --nofork the
        // daemon stays the direct child, so the stored process id is the one to signal.
        if (!daemon_.Start({"/usr/bin/dbus-daemon", std::string("--config-file=") + TARVEL_TEST_BUS_CONFIG, "--nofork",
                            "--print-address=1"},
                           true)) {
            return;
        }
        if (!daemon_.ReadLine(address_, std::chrono::seconds(10))) address_.clear();
        if (!address_.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    // Closing its input is no signal to the daemon, so there is no wait before SIGTERM.
    ~PrivateBus() { daemon_.Stop(std::chrono::milliseconds(0)); }
    const std::string& address() const { return address_; }

private:
    Child daemon_;
    std::string address_;
};

}  // namespace

const std::string& PrivateSystemBus() {
    // Constructed once, by the first caller. If that start fails, the address stays empty for the
    // rest of the process.
    static PrivateBus bus;
    return bus.address();
}

std::string DriveSimPath() { return TARVEL_DRIVE_SIM; }

bool Child::Start(const std::vector<std::string>& argv, bool quiet) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other children, where a stray copy would hold back the
    // end of input. The copies dup2 makes on 0 and 1 stay open.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // Made before the fork: the child of a threaded process only calls
    // what is safe there until it execs.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int null = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come, so the child
        // checks and leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (null >= 0) ::dup2(null, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (null >= 0) ::close(null);
    in_ = in[1];
    out_ = out[0];
    // After a failed fork, Stop has only the pipe ends to close.
    if (pid_ < 0) {
        Stop();
        return false;
    }
    return true;
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        // One read may bring several lines, so the buffer is searched before waiting for more.
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        // Worked out anew in each round, so the limit covers the whole call and not each poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

bool Child::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t at = 0;
    // A pipe may take only part of the text at once.
    while (at < text.size()) {
        const ssize_t n = ::write(in_, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

void Child::Stop(std::chrono::milliseconds limit) {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0) {
        // The end of its input ends the stand-in; then SIGTERM, then SIGKILL.
        auto ended_within = [this](std::chrono::milliseconds wait) {
            const auto until = Clock::now() + wait;
            for (;;) {
                int status = 0;
                const pid_t r = ::waitpid(pid_, &status, WNOHANG);
                // ECHILD means there is no such child left to wait for, which counts as ended.
                if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
                if (Clock::now() >= until) return false;
                ::usleep(2000);
            }
        };
        if (!ended_within(limit)) {
            ::kill(pid_, SIGTERM);
            if (!ended_within(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

BluezStandIn::BluezStandIn(const std::vector<std::string>& options) {
    const std::string& bus = PrivateSystemBus();
    if (bus.empty()) return;
    std::vector<std::string> argv = {
        TARVEL_TEST_PYTHON, TARVEL_BLUEZ_STANDIN, "--drive-sim", TARVEL_DRIVE_SIM, "--bus", bus};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!child_.Start(argv)) return;
    std::string line;
    ready_ = child_.ReadLine(line, std::chrono::seconds(20)) && line == "ready";
}

std::string BluezStandIn::Command(const std::string& line) {
    std::string answer;
    if (!child_.WriteLine(line) || !child_.ReadLine(answer, std::chrono::seconds(10))) {
        return "error: the stand-in does not answer";
    }
    return answer;
}

void BluezStandIn::Stop() {
    child_.Stop();
    ready_ = false;
}

}  // namespace tarvel::testing
