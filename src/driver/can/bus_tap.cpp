#include "driver/can/bus_tap.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "driver/can/poll_pacer.h"

namespace tarvel::driver::can {

namespace {

// What a tap reads out of the channel before it is cleared (before a
// request, after an answer); the rest is cleared unread, as without a tap.
constexpr int kMostReadOut = 4096;
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kAnswerOffset = 0x80;  // request 0x600 + node, answer 0x580 + node

struct Observer {
    std::mutex mu;
    std::shared_ptr<const BusObserver> observer;
    std::atomic<bool> installed{false};  // spares every frame the lock while none is installed
};

Observer& observer() {
    static Observer o;
    return o;
}

void Observe(const BusFrame& frame) {
    std::shared_ptr<const BusObserver> o;
    {
        std::lock_guard lock(observer().mu);
        o = observer().observer;
    }
    if (o) (*o)(frame);
}

struct Opened {
    std::mutex mu;
    std::weak_ptr<BusPort> last;
};

Opened& opened() {
    static Opened o;
    return o;
}

BusFrame FrameOf(const ReceivedFrame& f, BusFrame::Source source) {
    BusFrame b;
    b.source = source;
    b.at = std::chrono::steady_clock::now();
    b.id = f.id;
    b.extended = f.extended;
    b.remote = f.remote;
    b.status = !f.standard_data && !f.extended && !f.remote;
    b.length = f.length;
    b.data = f.data;
    return b;
}

// Stamped before the send: the answer may come before the sending thread runs on.
BusFrame SentFrame(std::chrono::steady_clock::time_point at, uint32_t id, std::span<const uint8_t> data,
                   BusFrame::Source source) {
    BusFrame b;
    b.source = source;
    b.at = at;
    b.id = id;
    b.length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), b.data.begin());
    return b;
}

}  // namespace

// A vendor channel that shows the observer what passes through it. It
// tells the link's answers from other traffic by the identifiers of the
// requests sent since the channel was last cleared.
class TappedChannel final : public Channel {
public:
    TappedChannel(std::unique_ptr<Channel> inner, std::shared_ptr<BusPort> port)
        : inner(std::move(inner)), port(std::move(port)) {
        std::lock_guard lock(this->port->mu);
        this->port->channel = this;
    }
    ~TappedChannel() override { Detach(); }

    Error CheckSend() const override { return inner->CheckSend(); }

    void Flush() override {
        ReadOut();
        {
            std::lock_guard lock(mu);
            awaited.clear();
        }
        inner->Flush();
    }

    Error Send(uint32_t id, std::span<const uint8_t> data) override {
        const auto at = std::chrono::steady_clock::now();
        if (Error err = inner->Send(id, data)) return err;
        {
            std::lock_guard lock(mu);
            awaited.insert(id - kAnswerOffset);
        }
        Observe(SentFrame(at, id, data, BusFrame::Source::Request));
        return {};
    }

    PollResult Poll(std::chrono::nanoseconds wait) override {
        PollResult read = inner->Poll(wait);
        if (read.frame) Observe(FrameOf(*read.frame, SourceOf(*read.frame)));
        return read;
    }

    bool NeedRetryOnBusError() override { return inner->NeedRetryOnBusError(); }

    Error Drain() override {
        ReadOut();
        return inner->Drain();
    }

    Error Close() override {
        Detach();
        return inner->Close();
    }

    // The tool's own frame.
    Error SendOwn(uint32_t id, std::span<const uint8_t> data) {
        if (Error err = inner->CheckSend()) return err;
        const auto at = std::chrono::steady_clock::now();
        if (Error err = inner->Send(id, data)) return err;
        Observe(SentFrame(at, id, data, BusFrame::Source::Sent));
        return {};
    }

private:
    BusFrame::Source SourceOf(const ReceivedFrame& frame) {
        if (!frame.standard_data) return BusFrame::Source::Other;
        std::lock_guard lock(mu);
        // The first answer of each node asked; a second one is other traffic.
        return awaited.erase(frame.id) ? BusFrame::Source::Answer : BusFrame::Source::Other;
    }

    // What waits in the channel, to the observer, before the channel drops it.
    void ReadOut() {
        for (int i = 0; i < kMostReadOut; ++i) {
            PollResult read = inner->Poll(std::chrono::nanoseconds::zero());
            if (!read.frame) return;
            Observe(FrameOf(*read.frame, BusFrame::Source::Other));
        }
    }

    void Detach() {
        std::lock_guard lock(port->mu);
        port->channel = nullptr;
    }

    const std::unique_ptr<Channel> inner;
    const std::shared_ptr<BusPort> port;
    std::mutex mu;
    std::set<uint32_t> awaited;  // answer identifiers of the requests since the last clearing
};

void SetBusObserver(BusObserver o) {
    std::lock_guard lock(observer().mu);
    observer().installed = static_cast<bool>(o);
    observer().observer = o ? std::make_shared<const BusObserver>(std::move(o)) : nullptr;
}

bool BusObserved() { return observer().installed.load(std::memory_order_relaxed); }

Error BusPort::Send(uint32_t id, std::span<const uint8_t> data) {
    if (id > kMaxStandardId || data.size() > 8) return Error::New("not a standard CAN data frame of at most 8 bytes");
    std::lock_guard lock(mu);
    if (!channel) return Error::New("the CAN link is closed");
    return channel->SendOwn(id, data);
}

Error BusPort::Listen(std::chrono::steady_clock::time_point until) {
    std::lock_guard lock(mu);
    if (!channel) return Error::New("the CAN link is closed");
    PollPacer pacer(until);
    while (std::chrono::steady_clock::now() < until) {
        if (PollResult read = pacer.Poll(*channel); read.error) return read.error;
    }
    return {};
}

std::shared_ptr<BusPort> OpenedBus() {
    std::lock_guard lock(opened().mu);
    std::shared_ptr<BusPort> port = opened().last.lock();
    if (!port) return nullptr;
    std::lock_guard port_lock(port->mu);
    return port->channel ? port : nullptr;
}

std::unique_ptr<Channel> TapChannel(std::unique_ptr<Channel> channel) {
    if (!BusObserved()) return channel;
    auto port = std::make_shared<BusPort>();
    auto tapped = std::make_unique<TappedChannel>(std::move(channel), port);
    std::lock_guard lock(opened().mu);
    opened().last = port;
    return tapped;
}

}  // namespace tarvel::driver::can
