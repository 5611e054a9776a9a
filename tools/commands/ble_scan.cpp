#include "commands/ble_scan.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "api/envelope.h"
#include "bluetooth/adapter.h"
#include "commands/report.h"
#include "interrupt.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

namespace bt = tarvel::bluetooth;

constexpr char kDriveService[] = "0000abf0-0000-1000-8000-00805f9b34fb";
// How long the scan may take to end once asked to.
constexpr auto kScanStopLimit = std::chrono::seconds(5);

struct Seen {
    std::string name;
    int16_t rssi = 0;
};

// Shared with the scan's thread, which could outlive the command should the scan not end.
struct ScanState {
    std::mutex mu;
    std::condition_variable changed;
    std::map<std::string, Seen> drives;  // by address
    bool ended = false;
    Error result;
};

void Note(ScanState& state, const bt::ScanResult& r) {
    const auto& uuids = r.AdvertisementPayload.ServiceUUIDs;
    if (std::none_of(uuids.begin(), uuids.end(), [](const bt::UUID& u) { return u.String() == kDriveService; }))
        return;
    std::lock_guard lock(state.mu);
    Seen& seen = state.drives[r.Address.String()];
    seen.rssi = r.RSSI;
    if (!r.AdvertisementPayload.LocalName.empty()) seen.name = r.AdvertisementPayload.LocalName;
}

std::thread StartScan(bt::Adapter& adapter, const std::shared_ptr<ScanState>& state) {
    return std::thread([state, &adapter] {
        Error err = adapter.Scan([state](bt::Adapter&, const bt::ScanResult& r) { Note(*state, r); });
        std::lock_guard lock(state->mu);
        state->result = err;
        state->ended = true;
        state->changed.notify_all();
    });
}

// Waits `seconds`, or until a stop is requested, then stops the scan; false
// when it did not end.
bool StopScanAfter(bt::Adapter& adapter, ScanState& state, int seconds) {
    std::unique_lock lock(state.mu);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // In slices: a stop request is a flag a signal handler sets, which cannot wake the wait.
    while (!state.ended && !Interrupted() && std::chrono::steady_clock::now() < until)
        state.changed.wait_for(lock, std::chrono::milliseconds(20));
    // Stopped again until it has ended, should its watcher have started only after a stop.
    const auto give_up = std::chrono::steady_clock::now() + kScanStopLimit;
    while (!state.ended && std::chrono::steady_clock::now() < give_up) {
        lock.unlock();
        IgnoreError(adapter.StopScan(), "asked again until the scan has ended");
        lock.lock();
        state.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return state.ended; });
    }
    return state.ended;
}

// [{"address":"01:23:45:67:89:AB","name":"servo7","rssi":-60}], with the
// library's JSON string encoder.
std::string DrivesJson(const std::map<std::string, Seen>& drives) {
    std::string out = "[";
    for (const auto& [address, seen] : drives) {
        if (out.size() > 1) out += ",";
        out += "{\"address\":";
        api::AppendJsonString(out, address);
        out += ",\"name\":";
        api::AppendJsonString(out, seen.name);
        out += ",\"rssi\":" + std::to_string(seen.rssi) + "}";
    }
    return out + "]";
}

void PrintDrives(const Context& ctx, const std::map<std::string, Seen>& drives) {
    if (ctx.json) {
        std::cout << DrivesJson(drives) << '\n';
        return;
    }
    if (drives.empty() && Interrupted()) std::cout << "ble-scan: no drive seen before the scan was stopped\n";
    else if (drives.empty()) std::cout << "ble-scan: no drive seen in " << ctx.seconds.value_or(5) << " s\n";
    for (const auto& [address, seen] : drives) {
        std::cout << address << "  " << seen.rssi << " dBm  " << (seen.name.empty() ? "(no name)" : seen.name) << '\n';
    }
}

}  // namespace

bool RunBleScan(Context& ctx, const std::vector<std::string>&) {
    bt::Adapter& adapter = bt::SharedAdapter();
    IgnoreError(adapter.Enable(), "a platform that cannot be used fails the scan with the same text");
    auto state = std::make_shared<ScanState>();
    std::thread scan = StartScan(adapter, state);
    if (!StopScanAfter(adapter, *state, ctx.seconds.value_or(5))) {
        PrintError(ctx, "ble-scan: the scan did not end");
        scan.detach();
        return false;
    }
    scan.join();
    if (state->result) {
        PrintError(ctx, "ble-scan: " + state->result.Message());
        return false;
    }
    // Stopped early: what was seen until then, and the run ends as stopped.
    PrintDrives(ctx, state->drives);
    return !Interrupted();
}

}  // namespace tarvel::tool
