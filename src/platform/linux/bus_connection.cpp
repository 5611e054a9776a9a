#include "platform/linux/bus_connection.h"

#include "platform/linux/event_lane.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace tarvel::platform::bluez {

namespace {

using Clock = std::chrono::steady_clock;
// How many messages the dispatch thread handles before it runs the work
// handed to it again: a flood of signals must not hold up calls and stops.
constexpr int kMessagesPerTurn = 64;

// sd-bus returns negated errno values, so -13 is turned back into 13 (EACCES on Linux) for
// strerror().
std::string Errno(int negative) { return std::strerror(-negative); }

// Copies both texts, because those of a reply's error belong to the message. Null members, or a
// null error, give empty strings.
BusError ErrorOf(const sd_bus_error* e) {
    BusError error;
    if (e != nullptr) {
        error.name = e->name ? e->name : "";
        error.message = e->message ? e->message : "";
    }
    return error;
}

// The slots' user data: deleted by sd-bus through the destroy callback,
// when the slot goes (after the reply, or with the connection).
struct ReplyData {
    const SdBusApi* api;
    BusConnection::ReplyHandler handler;
};

// Also runs when the call's timeout passes: sd-bus then makes an error reply itself, so the
// handler needs no timer of its own.
int OnReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* data = static_cast<ReplyData*>(userdata);
    const sd_bus_error* e = data->api->sd_bus_message_get_error(m);
    if (e != nullptr) {
        const BusError error = ErrorOf(e);
        data->handler(m, &error);
    } else {
        data->handler(m, nullptr);
    }
    return 0;
}

void DeleteReply(void* userdata) { delete static_cast<ReplyData*>(userdata); }

int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    (*static_cast<BusConnection::SignalHandler*>(userdata))(m);
    return 0;
}

void DeleteSignal(void* userdata) { delete static_cast<BusConnection::SignalHandler*>(userdata); }

// Makes a slot the bus's own, freeing `userdata` with it.
void HandOver(const SdBusApi& api, sd_bus_slot* slot, sd_bus_destroy_t destroy) {
    // The order matters. Floating makes the bus hold the slot, so the unref drops only our
    // reference; with the unref first, the slot would go at once and cancel the call or the match.
    api.sd_bus_slot_set_destroy_callback(slot, destroy);
    api.sd_bus_slot_set_floating(slot, 1);
    api.sd_bus_slot_unref(slot);
}

}  // namespace

BusConnection::BusConnection(const SdBusApi& api, std::function<void()> on_lost)
    : api_(api), on_lost_(std::move(on_lost)) {}

Result<std::unique_ptr<BusConnection>> BusConnection::Open(const SdBusApi& api, std::function<void()> on_lost) {
    std::unique_ptr<BusConnection> c(new BusConnection(api, std::move(on_lost)));
    c->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wake_fd_ < 0) return NotAvailable(std::string("eventfd: ") + std::strerror(errno));
    std::promise<Error> started;
    // Run() reports once, whether the bus opened or not, and this function waits for that. The new
    // thread refers to a promise on this stack, so returning before the report would leave it
    // dangling.
    std::future<Error> result = started.get_future();
    c->thread_ = std::thread([raw = c.get(), &started] { raw->Run([&started](Error e) { started.set_value(e); }); });
    if (Error err = result.get()) {
        c->thread_.join();
        return err;
    }
    return c;
}

BusConnection::~BusConnection() {
    // Set before the write, so that the woken loop sees it. The eventfd is closed only after the
    // join, since the loop polls and reads it until then.
    stopping_ = true;
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool BusConnection::Post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mu_);
        // Run() sets lost_ under the same mutex, so when the bus breaks a task is either queued in
        // time for the last RunTasks() or refused here.
        if (lost_ || stopping_) return false;
        tasks_.push_back(std::move(task));
    }
    // The eventfd adds up: three posts before the loop wakes leave a count of 3, which one read
    // clears.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    return true;
}

void BusConnection::Call(const std::string& destination, const std::string& path, const std::string& interface,
                         const std::string& member, const Append& append, std::chrono::milliseconds timeout,
                         ReplyHandler reply) {
    // Works only until `reply` is moved into ReplyData below. The Disconnected name makes
    // StatusOf() answer kUnreachable for calls that never left.
    auto fail = [&reply](int r, const char* what) {
        const BusError error{"org.freedesktop.DBus.Error.Disconnected", std::string(what) + ": " + Errno(r)};
        reply(nullptr, &error);
    };
    sd_bus_message* m = nullptr;
    int r = api_.sd_bus_message_new_method_call(bus_, &m, destination.c_str(), path.c_str(), interface.c_str(),
                                                member.c_str());
    if (r < 0) return fail(r, "cannot make the call");
    if (append) r = append(api_, m);
    if (r < 0) {
        api_.sd_bus_message_unref(m);
        return fail(r, "cannot make the call");
    }
    auto* data = new ReplyData{&api_, std::move(reply)};
    sd_bus_slot* slot = nullptr;
    // sd-bus counts in microseconds, so kQuickCall's 5000 ms becomes 5000000.
    r = api_.sd_bus_call_async(bus_, &slot, m, OnReply, data,
                               static_cast<uint64_t>(std::chrono::microseconds(timeout).count()));
    api_.sd_bus_message_unref(m);
    if (r < 0) {
        // Nothing was sent, so no slot owns `data`. The handler is moved out first because it must
        // outlive the struct it was kept in.
        ReplyHandler handler = std::move(data->handler);
        delete data;
        const BusError error{"org.freedesktop.DBus.Error.Disconnected", "cannot send the call: " + Errno(r)};
        handler(nullptr, &error);
        return;
    }
    HandOver(api_, slot, DeleteReply);
}

Error BusConnection::AddMatch(const std::string& rule, SignalHandler handler) {
    auto* data = new SignalHandler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    // Success means only that the request was queued. With no install callback given, sd-bus
    // closes the connection if the bus later refuses the rule.
    const int r = api_.sd_bus_add_match_async(bus_, &slot, rule.c_str(), OnSignal, nullptr, data);
    if (r < 0) {
        delete data;
        return NotAvailable("cannot subscribe to BlueZ's signals: " + Errno(r));
    }
    HandOver(api_, slot, DeleteSignal);
    return {};
}

void BusConnection::After(std::chrono::milliseconds delay, std::function<void()> fn) {
    // Needs no wake-up: this runs on the dispatch thread, which works out its poll timeout anew
    // before it sleeps.
    timers_.emplace(Clock::now() + delay, std::move(fn));
}

void BusConnection::RunTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(tasks_mu_);
        // Swapping lets the tasks run without the lock, so they may call Post() themselves; what
        // they add waits for the next round.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
        if (stopping_) return;  // the rest goes with the connection
        task();
    }
}

void BusConnection::RunDueTimers() {
    while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
        std::function<void()> fn = std::move(timers_.begin()->second);
        // Erased before the call, since `fn` may add timers with After().
        timers_.erase(timers_.begin());
        fn();
    }
}

// The time to the nearer of sd-bus's deadline and the first timer, at most 60000; -1, which poll()
// takes as no limit, when there is neither.
int BusConnection::PollTimeoutMs() {
    int64_t ms = -1;
    uint64_t until_usec = 0;
    if (api_.sd_bus_get_timeout(bus_, &until_usec) >= 0 && until_usec != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t now_usec =
            static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        // sd-bus gives an absolute CLOCK_MONOTONIC time. Rounding up keeps poll() from waking just
        // too early and spinning: 1500 us left gives (1500 + 999) / 1000 = 2 ms.
        ms = until_usec <= now_usec ? 0 : static_cast<int64_t>((until_usec - now_usec + 999) / 1000);
    }
    if (!timers_.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
        const int64_t timer_ms = left < 0 ? 0 : left;
        ms = ms < 0 ? timer_ms : std::min(ms, timer_ms);
    }
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

void BusConnection::Run(std::function<void(Error)> started) {
    dispatch_id_ = std::this_thread::get_id();
    MarkPlatformThread();
    int r = api_.sd_bus_open_system(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        started(NotAvailable("cannot connect to the system bus: " + Errno(r)));
        return;
    }
    started({});
    while (!stopping_) {
        RunTasks();
        int handled = 0;
        do {
            r = api_.sd_bus_process(bus_, nullptr);
        } while (r > 0 && ++handled < kMessagesPerTurn && !stopping_);
        if (r < 0) break;
        RunDueTimers();
        if (stopping_) break;
        if (r > 0) continue;  // more waiting: the tasks first, then on
        {
            std::lock_guard lock(tasks_mu_);
            if (!tasks_.empty()) continue;
        }
        const int fd = api_.sd_bus_get_fd(bus_);
        const int events = api_.sd_bus_get_events(bus_);
        if (fd < 0 || events < 0) break;
        pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, PollTimeoutMs()) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
        }
    }
    if (!stopping_) {
        {
            std::lock_guard lock(tasks_mu_);
            lost_ = true;
        }
        // What was handed over before the loss runs now: its calls fail at once.
        RunTasks();
        timers_.clear();
        if (on_lost_) on_lost_();
    }
    timers_.clear();
    api_.sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
}

}  // namespace tarvel::platform::bluez
