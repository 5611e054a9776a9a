#include "links/raw_round_trip.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "canbus/hub_client.h"

namespace tarvel::bench {

namespace {

using sim::canbus::Frame;
using sim::canbus::HubClient;

class PtyPath final : public RawPath {
public:
    explicit PtyPath(int fd) : fd_(fd) {}
    ~PtyPath() override { close(fd_); }

    bool RoundTrip(std::string& error) override {
        // 0x10, 0x21 is index 0x2110 with the low byte first, then subindex 0x06. The ten bytes
        // add up to 0x100: the first nine give 0x78, the last 0x88.
        static constexpr unsigned char kRequest[10] = {0x01, 0x40, 0x10, 0x21, 0x06, 0, 0, 0, 0, 0x88};
        if (write(fd_, kRequest, sizeof kRequest) != 10) {
            error = "write";
            return false;
        }
        unsigned char answer[10];
        size_t got = 0;
        // A read may return part of the answer, say 4 bytes and then 6, so the loop goes on until
        // all ten are there.
        while (got < sizeof answer) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) {
                error = "no answer";
                return false;
            }
            const ssize_t n = read(fd_, answer + got, sizeof answer - got);
            if (n <= 0) {
                error = "read";
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    }

    void Drain() override {
        unsigned char buf[64];
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && read(fd_, buf, sizeof buf) > 0) {}
    }

private:
    int fd_;
};

class BusPath final : public RawPath {
public:
    explicit BusPath(std::unique_ptr<HubClient> client) : client_(std::move(client)) {}

    bool RoundTrip(std::string& error) override {
        static constexpr uint8_t kRequest[8] = {0x40, 0x10, 0x21, 0x06, 0, 0, 0, 0};
        if (!client_->Send(sim::canbus::DataFrame(0x601, kRequest))) {
            error = "send";
            return false;
        }
        Frame answer;
        // Frames with another id are skipped; each Receive gets its own limit of 1000.
        do {
            if (client_->Receive(answer, 1000) != HubClient::Received::Frame) {
                error = "no answer";
                return false;
            }
        } while (answer.id != 0x581);
        return true;
    }

    void Drain() override {
        Frame f;
        while (client_->Receive(f, 0) == HubClient::Received::Frame) {}
    }

private:
    std::unique_ptr<HubClient> client_;
};

}  // namespace

std::unique_ptr<RawPath> OpenRawPath(LinkKind kind, const std::string& address, std::string& error) {
    if (kind != LinkKind::Serial) {
        auto client = HubClient::Open(address, error);
        return client ? std::make_unique<BusPath>(std::move(client)) : nullptr;
    }
    const int fd = open(address.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + address;
        return nullptr;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode turns off echo and line editing, which would alter or hold back binary bytes.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return std::make_unique<PtyPath>(fd);
}

}  // namespace tarvel::bench
