#include "driver/bluetooth/driver.h"

#include <algorithm>
#include <condition_variable>

#include "bluetooth/errors.h"
#include "bluetooth/gatt.h"
#include "driver/bluetooth/receive_queue.h"
#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::bluetooth {

namespace bt = tarvel::bluetooth;

namespace {

constexpr std::array<uint8_t, 16> kServiceBytes = {0x00, 0x00, 0xab, 0xf0, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
constexpr char kWriteUUIDText[] = "0000ABF2-0000-1000-8000-00805F9B34FB";
constexpr char kNotifyUUIDText[] = "0000ABF1-0000-1000-8000-00805F9B34FB";
// The bytes a GATT write spends besides the value.
constexpr int64_t kPduOverhead = 5;

bool EqualFoldAscii(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string Hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// A sighting signalled at most once; signalling never waits. The wait also
// ends when the scan it watches was stopped (End): nothing can be seen then.
class Sighting {
public:
    void Signal() {
        {
            std::lock_guard lock(mu_);
            seen_ = true;
        }
        cv_.notify_all();
    }
    void End() {
        {
            std::lock_guard lock(mu_);
            ended_ = true;
        }
        cv_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, limit, [this] { return seen_ || ended_; });
        return seen_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool seen_ = false;
    bool ended_ = false;
};

class BluetoothDriver final : public DriverProto {
public:
    BluetoothDriver(bt::Device device, bt::DeviceCharacteristic w, bt::DeviceCharacteristic n, int64_t mtu)
        : device(std::move(device)), w(std::move(w)), n(std::move(n)), mtu(mtu), r(std::make_shared<ReceiveQueue>()) {}

    Error Close() override {
        log::Info("close bluetooth device");
        // Notifications that still arrive are dropped at once from now on.
        r->Close();
        if (!device.device && !device.session) return {};
        if (Error err = device.Disconnect()) {
            log::Error("bluetooth disconnect failed", {{"err", err}});
            return err;
        }
        return {};
    }

    Error Drain() override { return {}; }

    DriverRule GetRule() const override { return DriverRule{true, true}; }

    ReceiveResult Receive(int64_t no) override {
        return ReceiveBefore(no, std::chrono::steady_clock::time_point::max());
    }

    ReceiveResult ReceiveBefore(int64_t /*no: the frame carries the node byte*/,
                                std::chrono::steady_clock::time_point until) override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const auto wait = std::clamp(left, std::chrono::milliseconds::zero(), kReceiveWait);
        std::optional<std::vector<uint8_t>> value = r->Get(wait);
        if (!value && wait < kReceiveWait) return ReceiveResult{0, {}, {}};
        if (!value) return ReceiveResult{0, {}, driver::Errors().NoAcknowledge};
        const auto count = static_cast<int64_t>(value->size());
        return ReceiveResult{count, std::move(*value), {}};
    }

    std::chrono::milliseconds AnswerWait() const override { return kReceiveWait; }

    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }

    WriteResult Write(int64_t /*no: the frame carries the node byte*/, std::span<const uint8_t> frame) override {
        // Every value received so far answers an earlier request (it came late, or twice).
        r->Discard();
        if (static_cast<int64_t>(frame.size()) <= mtu) {
            Result<size_t> written = w.WriteWithoutResponse(frame);
            if (!written) return WriteResult{0, written.error()};
            return WriteResult{static_cast<int64_t>(*written), {}};
        }
        for (size_t at = 0; at < frame.size();) {
            const size_t size = std::min(static_cast<size_t>(mtu), frame.size() - at);
            const std::span<const uint8_t> piece = frame.subspan(at, size);
            Result<size_t> written = w.WriteWithoutResponse(piece);
            if (!written) {
                log::Error("write split failed", {{"err", written.error()}, {"data", Hex(piece)}});
                return WriteResult{0, written.error()};
            }
            at += size;
        }
        // The whole frame went out: its count, not the last piece's.
        return WriteResult{static_cast<int64_t>(frame.size()), {}};
    }

    // The callback of the notify characteristic: each value whole into the queue.
    static bt::DeviceCharacteristic::Callback Enqueue(std::shared_ptr<ReceiveQueue> queue) {
        return [queue = std::move(queue)](std::vector<uint8_t> value) {
            if (!queue->Put(std::move(value))) log::Debug("bluetooth notification dropped");
        };
    }

    bt::Device device;
    bt::DeviceCharacteristic w;
    bt::DeviceCharacteristic n;
    const int64_t mtu;
    std::shared_ptr<ReceiveQueue> r;
};

}  // namespace

Result<bt::Address> toBluetoothAddress(const std::string& text) {
    Result<bt::MAC> mac = bt::ParseMAC(text);
    if (!mac) {
        log::Error("parse mac failed", {{"err", mac.error()}});
        return mac.error();
    }
    bt::Address address;
    address.bytes = mac->bytes;
    return address;
}

DriverFactory::DriverFactory(bt::Adapter& adapter, std::chrono::milliseconds sighting_wait)
    : adapter_(adapter), sighting_wait_(sighting_wait) {}

DriverFactory::~DriverFactory() {
    // A scan still looking for a device goes on until stopped; stop it (again,
    // should it have started its watcher only now) until every one has ended.
    const auto give_up = std::chrono::steady_clock::now() + kScanStopLimit;
    for (;;) {
        ReapFinishedScans();
        std::unique_lock lock(scans_mu_);
        if (scans_.empty()) return;
        if (std::chrono::steady_clock::now() > give_up) {
            // Only when the platform no longer runs (threads ended at process
            // exit): joining would never return.
            for (Scan& scan : scans_) scan.thread.detach();
            return;
        }
        lock.unlock();
        IgnoreError(adapter_.StopScan(), "asked again until the scans have ended");
        lock.lock();
        scans_changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void DriverFactory::ReapFinishedScans() {
    std::list<Scan> finished;
    {
        std::lock_guard lock(scans_mu_);
        for (auto it = scans_.begin(); it != scans_.end();) {
            if (*it->done) {
                finished.splice(finished.end(), scans_, it++);
            } else {
                ++it;
            }
        }
    }
    for (Scan& scan : finished) scan.thread.join();
}

bool DriverFactory::deviceIsReady(const std::string& address) { return deviceIsReady(address, sighting_wait_); }

bool DriverFactory::deviceIsReady(const std::string& address, std::chrono::milliseconds wait) {
    auto sighting = std::make_shared<Sighting>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    ReapFinishedScans();
    {
        std::lock_guard lock(scans_mu_);
        scans_.push_back(Scan{std::thread([this, sighting, address, done] {
                                  // A busy adapter (an error) simply makes this wait last its full
                                  // time; a scan stopped from outside (a host giving up, Ctrl-C)
                                  // ends it.
                                  const Error ended = adapter_.Scan(
                                      [sighting, address](bt::Adapter& a, const bt::ScanResult& result) {
                                          if (result.Address.String() != address) return;
                                          sighting->Signal();
                                          IgnoreError(a.StopScan(), "seen: the wait is over either way");
                                      });
                                  if (!ended) sighting->End();
                                  *done = true;
                                  scans_changed_.notify_all();
                              }),
                              done});
    }
    const bool seen = sighting->WaitFor(wait);
    // The scan belongs to this wait: it ends with it, so that the adapter is
    // free for the next one. Stopped again until it has ended, should its
    // watcher have started only after the first stop.
    const auto give_up = std::chrono::steady_clock::now() + kScanStopLimit;
    std::unique_lock lock(scans_mu_);
    while (!*done && std::chrono::steady_clock::now() < give_up) {
        lock.unlock();
        IgnoreError(adapter_.StopScan(), "asked again until the scan has ended");
        lock.lock();
        scans_changed_.wait_for(lock, std::chrono::milliseconds(10), [&done] { return done->load(); });
    }
    return seen;
}

Result<std::unique_ptr<DriverProto>> DriverFactory::NewDriver(const BluetoothParam& param) {
    Result<bt::Address> address = toBluetoothAddress(param.Address);
    if (!address) {
        log::Error("parse mac failed", {{"err", address.error()}});
        return address.error();
    }
    std::call_once(enabled_, [this] {
        if (Error err = adapter_.Enable()) log::Error("enable bluetooth failed", {{"err", err}});
    });

    Result<bt::Device> connected = adapter_.Connect(*address, bt::ConnectionParams{});
    auto not_found = [&connected] { return !connected && Is(connected.error(), bt::Errors().DeviceNotFound); };
    // A stack learns devices by scanning: one it has not seen yet is known
    // once the sighting wait has seen it, so connect once more then.
    const std::chrono::milliseconds wait = param.SightingWait.count() > 0 ? param.SightingWait : sighting_wait_;
    if (not_found() && deviceIsReady(param.Address, wait)) {
        connected = adapter_.Connect(*address, bt::ConnectionParams{});
    }
    if (not_found()) return connected.error();
    if (!connected) {
        log::Error("connect failed", {{"err", connected.error()}});
        return connected.error();
    }
    bt::Device device = std::move(connected).value();
    // Every failure from here leaves the device disconnected.
    auto fail = [&device](Error err) -> Result<std::unique_ptr<DriverProto>> {
        IgnoreError(device.Disconnect(), "the failure being reported is err");
        return err;
    };

    Result<std::vector<bt::DeviceService>> services = device.DiscoverServices({bt::NewUUID(kServiceBytes)});
    if (!services) {
        log::Error("discover services failed", {{"err", services.error()}});
        return fail(services.error());
    }
    if (services->empty()) {
        log::Error("discover services failed", {{"err", "no services"}});
        return fail(Error::New("no services"));
    }

    Result<std::vector<bt::DeviceCharacteristic>> characteristics = services->front().DiscoverCharacteristics({});
    if (!characteristics) {
        log::Error("discover characteristics failed", {{"err", characteristics.error()}});
        return fail(characteristics.error());
    }
    if (characteristics->empty()) {
        log::Error("discover characteristics failed", {{"err", "no characteristics"}});
        return fail(Error::New("no characteristics"));
    }
    std::optional<bt::DeviceCharacteristic> w;
    std::optional<bt::DeviceCharacteristic> n;
    for (const bt::DeviceCharacteristic& c : *characteristics) {
        const std::string text = c.String();
        if (EqualFoldAscii(text, kWriteUUIDText)) w = c;
        if (EqualFoldAscii(text, kNotifyUUIDText)) n = c;
    }
    if (!w || !n) {
        log::Error("discover characteristics failed", {{"err", "no w or n"}});
        return fail(Error::New("no w or n"));
    }

    Result<uint16_t> pdu = device.MaxPduSize();
    if (!pdu) {
        log::Error("get mtu failed", {{"err", pdu.error()}});
        return fail(pdu.error());
    }
    log::Info("get mtu :", {{"mtu", static_cast<int>(*pdu)}});
    if (*pdu < kMinPduSize) {
        log::Error("mtu too small", {{"mtu", static_cast<int>(*pdu)}});
        return fail(Error::New("mtu too small"));
    }

    auto driver = std::make_unique<BluetoothDriver>(device, *w, *n, static_cast<int64_t>(*pdu) - kPduOverhead);
    // A link whose answers cannot be subscribed to would fail every
    // transfer with "no acknowledge from device"; say why at creation.
    if (Error err = driver->n.EnableNotifications(BluetoothDriver::Enqueue(driver->r))) {
        log::Error("enable notifications failed", {{"err", err}});
        driver->r->Close();
        return fail(err);
    }
    return std::unique_ptr<DriverProto>(std::move(driver));
}

Result<std::unique_ptr<DriverProto>> NewDriver(const BluetoothParam& param) {
    static DriverFactory factory(bt::SharedAdapter());
    return factory.NewDriver(param);
}

}  // namespace tarvel::driver::bluetooth
