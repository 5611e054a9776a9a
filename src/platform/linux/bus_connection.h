// One connection to the system bus and the one thread that owns it.
//
// sd-bus objects are not thread-safe: the connection, its messages and its
// slots are touched on the dispatch thread only. Other threads hand work to
// it with Post(); replies, signals and timers run there too, and must not
// block (the Bluetooth LE backend moves every handler of its callers to
// threads of its own).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/linux/bluez_errors.h"
#include "platform/linux/sd_bus_api.h"

namespace tarvel::platform::bluez {

class BusConnection {
public:
    // A method's reply; `error` is null on success, and then `reply` is the
    // message (only valid during the call).
    using ReplyHandler = std::function<void(sd_bus_message* reply, const BusError* error)>;
    using SignalHandler = std::function<void(sd_bus_message* signal)>;
    // Appends the arguments of a call; a negative errno on failure.
    using Append = std::function<int(const SdBusApi& api, sd_bus_message* m)>;

    // Connects to the system bus (the D-Bus client's standard rule: the
    // address in DBUS_SYSTEM_BUS_ADDRESS, else the system bus socket) on a
    // new dispatch thread. `on_lost` runs on that thread once, when the
    // connection breaks.
    static Result<std::unique_ptr<BusConnection>> Open(const SdBusApi& api, std::function<void()> on_lost);
    // Closes the connection and joins the thread; not on the dispatch thread.
    ~BusConnection();

    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Any thread: runs `task` on the dispatch thread soon; false (task
    // dropped) once the connection is lost or closing.
    bool Post(std::function<void()> task);
    bool Lost() const { return lost_; }
    bool OnDispatchThread() const { return std::this_thread::get_id() == dispatch_id_; }
    const SdBusApi& Api() const { return api_; }

    // ---- dispatch thread only ----

    // Calls a method; `reply` runs once, with the reply or the error (also
    // when the call cannot be sent, or the connection breaks meanwhile).
    void Call(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, const Append& append, std::chrono::milliseconds timeout, ReplyHandler reply);
    // Subscribes to the signals a match rule selects, for the connection's life.
    Error AddMatch(const std::string& rule, SignalHandler handler);
    // Runs `fn` after `delay`, unless the connection goes first.
    void After(std::chrono::milliseconds delay, std::function<void()> fn);

private:
    BusConnection(const SdBusApi& api, std::function<void()> on_lost);
    void Run(std::function<void(Error)> started);
    void RunTasks();
    void RunDueTimers();
    int PollTimeoutMs();

    const SdBusApi& api_;
    std::function<void()> on_lost_;
    sd_bus* bus_ = nullptr;
    int wake_fd_ = -1;
    std::atomic<bool> lost_{false};
    std::atomic<bool> stopping_{false};
    std::thread::id dispatch_id_;

    std::mutex tasks_mu_;
    std::vector<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    std::thread thread_;
};

}  // namespace tarvel::platform::bluez
