// A library's signal on Linux: a descriptor of the library's own, readable
// while received frames wait (PCAN-Basic's receive event), waited on with ppoll.
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/library_signal.h"

namespace tarvel::platform {

namespace {

class DescriptorSignal final : public LibrarySignal {
public:
    explicit DescriptorSignal(int fd) : fd_(fd) {}

    Wait WaitFor(std::chrono::nanoseconds wait) override {
        if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &timeout, nullptr);
        if (ready == 0 || (ready < 0 && errno == EINTR)) return Wait::TimedOut;
        if (ready < 0 || (p.revents & (POLLNVAL | POLLERR)) != 0) return Wait::Failed;
        return Wait::Signalled;
    }

    // The descriptor stays the library's: it closes it with the channel.
    void Release() override {}

private:
    const int fd_;
};

}  // namespace

std::unique_ptr<LibrarySignal> ObtainLibrarySignal(SignalExchange exchange) {
    int fd = -1;
    if (!exchange(SignalHandover::FromLibrary, &fd, sizeof fd) || fd < 0) return nullptr;
    return std::make_unique<DescriptorSignal>(fd);
}

}  // namespace tarvel::platform
