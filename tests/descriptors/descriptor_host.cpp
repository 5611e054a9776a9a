// A host that the descriptor tests start with some of its standard streams
// closed, as a service or a GUI program is. Through the C API only, it opens
// a serial session on the port it is given, makes two reads (the drive the
// test plays answers the first one short, so the library logs), and starts a
// child process that lists the descriptors it inherited.
//
//   descriptor_host PORT REPORT_FD   the host; writes its findings to REPORT_FD
//   descriptor_host --list REPORT_FD the child: one line "fd -> target" per descriptor
//
// REPORT_FD is the test's pipe, passed down on purpose.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tarvel/tarvel.h"

namespace {

void Report(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string Take(char* result) {
    std::string text = result;
    free_string(result);
    return text;
}

int ListDescriptors(int report) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        Report(report, "fd " + entry.path().filename().string() + " -> " + target + "\n");
    }
    return ec ? 1 : 0;
}

// The child: this program again, with only the descriptors exec lets through.
std::string ChildDescriptors(int report) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string fd = std::to_string(report);
        ::execl("/proc/self/exe", "descriptor_host", "--list", fd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "child: not started\n";
    return "child: exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int report = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "--list") == 0) return ListDescriptors(report);

    char* port = argv[1];
    Report(report, "create: " + Take(create_serial_port(port, 115200)) + "\n");
    Report(report, "first: " + Take(read_int(1, 0x604100, const_cast<char*>("U16"))) + "\n");
    Report(report, "second: " + Take(read_int(1, 0x604100, const_cast<char*>("U16"))) + "\n");
    Report(report, ChildDescriptors(report));
    Report(report, "close: " + Take(close_session()) + "\n");
    return 0;
}
