// The --gatt-socket transport of tarvel-drive-sim: the drive's two GATT
// characteristics over a Unix seqpacket socket, for a Bluetooth stack stand-in
// (sim/bluez/) that plays the radio. Each packet the peer sends is one value
// written to the request characteristic 0000abf2-...; each packet sent to the
// peer is one value notified on 0000abf1-..., split answers as several
// packets. One peer at a time; a new peer starts a new link.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ble/answer_sender.h"
#include "transport.h"

namespace tarvel::sim {
namespace {

// Reads errno, so call it straight after the failing call. In Start the text is built before s is
// destroyed, whose cleanup calls could change errno.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// The Run thread accepts peers, receives requests and replaces sender_; answers leave on the
// sender's own thread. peer_mu_ guards peer_ between these two. The destructor touches the peer
// only after Run has been joined.
class GattSocketService : public Service {
public:
    // On failure returns null with error set; destroying s then releases what was opened so far,
    // which is why descriptors start at -1 and the thread is checked with joinable().
    static std::unique_ptr<GattSocketService> Start(Drive& drive, const std::string& path, std::string& error) {
        std::unique_ptr<GattSocketService> s(new GattSocketService(drive, path));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for its terminating NUL: with a sun_path of 108 bytes, 107
        // characters is the longest accepted.
        if (path.empty() || path.size() >= sizeof address.sun_path) return error = "bad socket path: " + path, nullptr;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        s->listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (s->listener_ < 0) return error = Why("socket"), nullptr;
        ::unlink(path.c_str());
        if (::bind(s->listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(s->listener_, 1) != 0) {
            return error = Why(path), nullptr;
        }
        s->bound_ = true;
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return error = Why("pipe"), nullptr;
        s->wake_read_ = wake[0];
        s->wake_write_ = wake[1];
        s->thread_ = std::thread([p = s.get()] { p->Run(); });
        return s;
    }

    ~GattSocketService() override {
        if (thread_.joinable()) {
            const char byte = 1;
            // Wakes the poll in Run, which has no timeout; without this byte the join could wait
            // forever.
            while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {}
            thread_.join();
        }
        EndPeer();
        if (bound_) ::unlink(path_.c_str());
        for (int fd : {listener_, wake_read_, wake_write_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    std::string Address() const override { return path_; }

private:
    GattSocketService(Drive& drive, std::string path) : drive_(drive), path_(std::move(path)) {}

    void Run() {
        for (;;) {
            // Watches either the listener or the current peer, never both, so a second client
            // stays in the listen backlog until the first one ends.
            pollfd fds[2] = {{wake_read_, POLLIN, 0}, {peer_ >= 0 ? peer_ : listener_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (!fds[1].revents) continue;
            if (peer_ < 0) {
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) StartPeer(peer);
                continue;
            }
            uint8_t packet[512];
            // A seqpacket socket keeps packet boundaries, so one recv gives one written value and
            // no reassembly is needed.
            const ssize_t n = ::recv(peer_, packet, sizeof packet, 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                EndPeer();
                continue;
            }
            sender_->Take(std::vector<uint8_t>(packet, packet + n));
        }
    }

    void StartPeer(int peer) {
        {
            std::lock_guard lock(peer_mu_);
            // Set before the sender exists, because its thread may notify at once and would drop
            // the value while peer_ is -1.
            peer_ = peer;
        }
        sender_ = std::make_unique<ble::AnswerSender>(drive_, [this](std::vector<uint8_t> value) {
            std::lock_guard lock(peer_mu_);
            // A vanished peer gives an error instead of SIGPIPE, and a full socket buffer drops
            // the value instead of blocking with peer_mu_ held. The result is ignored; Run notices
            // the lost peer through recv.
            if (peer_ >= 0) ::send(peer_, value.data(), value.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }

    void EndPeer() {
        // Must also stay ahead of the lock: the sender's callback takes peer_mu_, so joining its
        // thread with the mutex held could deadlock.
        sender_.reset();  // joins the sender thread before the descriptor goes
        std::lock_guard lock(peer_mu_);
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }

    Drive& drive_;
    const std::string path_;
    bool bound_ = false;
    int listener_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::mutex peer_mu_;
    int peer_ = -1;
    std::unique_ptr<ble::AnswerSender> sender_;
    std::thread thread_;
};

// Initialising this constant registers the transport; nothing else in the file refers to it.
const bool registered = RegisterTransport({
    "gatt-socket",
    "serve the drive's Bluetooth LE characteristics on a Unix seqpacket socket (for sim/bluez/)",
    {{"gatt-socket", "PATH", "the socket to listen on (--gatt-socket PATH)"}},
    [](Drive& drive, const std::map<std::string, std::string>& options, std::string& error)
        -> std::unique_ptr<Service> { return GattSocketService::Start(drive, options.at("gatt-socket"), error); },
});

}  // namespace
}  // namespace tarvel::sim
