// The library's descriptors and a host's standard streams: a host started
// with standard error (or all three streams) closed opens a serial session,
// and nothing the library logs reaches the serial line; no child of the host
// inherits the port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/descriptors.h"

extern char** environ;

namespace tarvel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// read 0x6041:00 of node 1, its answer 0x0237, and the start of that answer only.
const Bytes kRequest = {0x01, 0x40, 0x41, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};
const Bytes kAnswer = {0x01, 0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0x00, 0x00, 0xDA};
const Bytes kShortAnswer = {0x01, 0x4B, 0x41, 0x60, 0x00};
constexpr int kReportFd = 9;

// A pseudo-terminal whose descriptors no child inherits; the slave stays
// open here so that the line exists before and after the host uses it.
class Line {
public:
    Line() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        name_ = ::ptsname(master_);
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Line() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return slave_ >= 0; }
    int master() const { return master_; }
    const std::string& name() const { return name_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

size_t Find(const Bytes& in, const Bytes& what, size_t from) {
    for (size_t i = from; i + what.size() <= in.size(); ++i) {
        if (std::equal(what.begin(), what.end(), in.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    }
    return std::string::npos;
}

// What reached the line besides the host's requests.
std::string Besides(const Bytes& line, const Bytes& request) {
    std::string rest;
    for (size_t i = 0; i < line.size();) {
        if (Find(line, request, i) == i) {
            i += request.size();
        } else {
            rest += static_cast<char>(line[i++]);
        }
    }
    return rest;
}

// This process's descriptors, as numbers.
std::vector<int> InheritableDescriptors() {
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

struct HostRun {
    std::string report;  // the host's findings
    Bytes line;          // everything the host sent down the line
    std::string stderr_text;
    int status = -1;
};

// Starts the host with the streams in `closed` closed (and standard error on
// a pipe of ours when it is not among them), plays the drive until the host
// is done, and collects what it reported and sent.
HostRun RunHost(const Line& line, const std::vector<int>& closed) {
    HostRun run;
    int report[2], err[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
    // The write ends above kReportFd, so that placing one there never overwrites the other.
    for (int* end : {&report[1], &err[1]}) {
        const int moved = ::fcntl(*end, F_DUPFD_CLOEXEC, kReportFd + 1);
        ::close(*end);
        *end = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
    const bool stderr_open = std::find(closed.begin(), closed.end(), 2) == closed.end();
    if (stderr_open) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    // The host starts with nothing of ours or of whoever started the test.
    for (int fd : InheritableDescriptors()) {
        if (fd >= 3 && fd != kReportFd) posix_spawn_file_actions_addclose(&actions, fd);
    }
    const std::string fd = std::to_string(kReportFd);
    std::string port = line.name();
    char* argv[] = {const_cast<char*>(TARVEL_DESCRIPTOR_HOST), port.data(), const_cast<char*>(fd.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, TARVEL_DESCRIPTOR_HOST, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(report[0]);
        ::close(err[0]);
        return run;
    }

    int requests = 0;
    bool report_open = true, err_open = true;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while ((report_open || err_open) && Clock::now() < deadline) {
        pollfd fds[3] = {{line.master(), POLLIN, 0}, {report[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (::poll(fds, 3, 100) < 0) break;
        char buffer[512];
        if (fds[0].revents & POLLIN) {
            ssize_t n = ::read(line.master(), buffer, sizeof buffer);
            if (n > 0) run.line.insert(run.line.end(), buffer, buffer + n);
            // The first request gets a short answer, which the library logs; the second a good one.
            int seen = 0;
            for (size_t at = Find(run.line, kRequest, 0); at != std::string::npos;
                 at = Find(run.line, kRequest, at + kRequest.size())) {
                ++seen;
            }
            for (; requests < seen && requests < 2; ++requests) {
                const Bytes& answer = requests == 0 ? kShortAnswer : kAnswer;
                if (::write(line.master(), answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n > 0) run.report.append(buffer, static_cast<size_t>(n));
            if (n <= 0) report_open = false;
        }
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0) run.stderr_text.append(buffer, static_cast<size_t>(n));
            if (n <= 0) err_open = false;
        }
    }
    ::close(report[0]);
    ::close(err[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

std::string ReportLine(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
    }
    return "(missing)";
}

// The child's descriptors: "fd N -> target" lines.
std::vector<std::string> ChildDescriptors(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("fd ", 0) == 0) out.push_back(l.substr(3));
    }
    return out;
}

TEST(Descriptors, HostWithClosedStreamsKeepsLogsOffTheLineAndThePortFromChildren) {
    const struct Row {
        const char* name;
        std::vector<int> closed;
    } rows[] = {
        {"standard error closed", {2}},
        {"all three closed", {0, 1, 2}},
        {"standard error open", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Line line;
        ASSERT_TRUE(line.ok());
        HostRun run = RunHost(line, row.closed);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.report;
        EXPECT_EQ(WEXITSTATUS(run.status), 0);

        EXPECT_EQ(ReportLine(run.report, "create"), R"({"ok":true,"data":null,"unit":null,"error":null})");
        EXPECT_EQ(ReportLine(run.report, "first"),
                  R"({"ok":false,"data":null,"unit":null,"error":"invalid data length"})");
        EXPECT_EQ(ReportLine(run.report, "second"), R"({"ok":true,"data":567,"unit":null,"error":null})");
        EXPECT_EQ(ReportLine(run.report, "close"), R"({"ok":true,"data":null,"unit":null,"error":null})");
        EXPECT_EQ(Besides(run.line, kRequest), "") << "only requests may reach the line";
        if (row.closed.empty()) {
            // Standard error open: the log lines go there.
            EXPECT_NE(run.stderr_text.find("flush buffer...."), std::string::npos) << run.stderr_text << "\nreport:\n"
                                                                                   << run.report;
        }

        EXPECT_EQ(ReportLine(run.report, "child"), "exit 0");
        const std::vector<std::string> inherited = ChildDescriptors(run.report);
        EXPECT_FALSE(inherited.empty()) << run.report;
        for (const std::string& fd : inherited) {
            // Only the report pipe is passed down; the listing's own directory is the child's.
            const bool report_pipe = fd.rfind(std::to_string(kReportFd) + " -> pipe:", 0) == 0;
            const bool own_listing = fd.find(" -> /proc/") != std::string::npos;
            const bool standard_stream = fd.rfind("0 ", 0) == 0 || fd.rfind("1 ", 0) == 0 || fd.rfind("2 ", 0) == 0;
            EXPECT_TRUE(report_pipe || own_listing || standard_stream) << "inherited: " << fd;
            EXPECT_EQ(fd.find(line.name()), std::string::npos) << "the port reached the child: " << fd;
        }
    }
}

// The rule itself: a descriptor the library opens at 0, 1 or 2 moves up.
TEST(Descriptors, OwnDescriptorsAreMovedAboveTheStandardStreams) {
    const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 10);
    ::close(0);
    const int fd = platform::posix::OpenDescriptor("/dev/null", O_RDONLY);
    const int at_zero = ::fcntl(0, F_GETFD);
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFD) : -1;
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_GE(fd, platform::posix::kFirstOwnDescriptor);
    EXPECT_EQ(at_zero, -1) << "descriptor 0 was left open";
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace tarvel::testing
