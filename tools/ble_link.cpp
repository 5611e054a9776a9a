/*
 * Opens a Bluetooth LE link as the library's session, lists advertising drives and, in the demo
 * build, sets up a simulated peripheral. The scan blocks, so it runs on its own thread while the
 * caller waits for the listening time and then keeps asking it to stop. Both sides meet in one
 * state guarded by a mutex, with a condition variable to report the end. The list is printed only
 * after the scan thread has been joined.
 */
#include "ble_link.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "api/envelope.h"
#include "api/session.h"
#include "bluetooth/adapter.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "variant.h"

#if TARVEL_TOOL_DEMO
#  include "ble/peripheral.h"
#  include "drive.h"
#endif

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

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

Envelope OpenBleLink(const std::string& address, int sighting_wait_s) {
    driver::bluetooth::BluetoothParam param{address, std::chrono::seconds(sighting_wait_s)};
    // What a create call of the library would return for it.
    const Error err = api::InstallSession(link::newClientFromParam(link::Param{param}), api::NodeField::kNodeByte);
    // Both outcomes become library JSON first and are parsed back, so callers treat this link like
    // one opened through an export.
    return ParseEnvelope(err ? api::jsonErrorStringForResponse(err.Message()) : api::jsonOKString({}, std::nullopt));
}

bool RunBleScan(Context& ctx, const std::vector<std::string>&) {
    bt::Adapter& adapter = bt::SharedAdapter();
    IgnoreError(adapter.Enable(), "a platform that cannot be used fails the scan with the same text");
    // Shared with the scan's thread, which could outlive this call should the scan not end.
    struct State {
        std::mutex mu;
        std::condition_variable changed;
        std::map<std::string, Seen> drives;
        bool ended = false;
        Error result;
    };
    auto state = std::make_shared<State>();
    std::thread scan([state, &adapter] {
        Error err = adapter.Scan([state](bt::Adapter&, const bt::ScanResult& r) {
            const auto& uuids = r.AdvertisementPayload.ServiceUUIDs;
            // Other devices are dropped before the lock is taken. The comparison is on text, so
            // kDriveService must keep the exact form that String() gives.
            if (std::none_of(uuids.begin(), uuids.end(), [](const bt::UUID& u) { return u.String() == kDriveService; }))
                return;
            std::lock_guard lock(state->mu);
            // A drive advertises repeatedly: the address keys one entry, the newest signal
            // strength wins, and a name once heard survives later advertisements that carry none.
            Seen& seen = state->drives[r.Address.String()];
            seen.rssi = r.RSSI;
            if (!r.AdvertisementPayload.LocalName.empty()) seen.name = r.AdvertisementPayload.LocalName;
        });
        std::lock_guard lock(state->mu);
        state->result = err;
        state->ended = true;
        state->changed.notify_all();
    });
    {
        std::unique_lock lock(state->mu);
        // Returns early if the scan ends by itself, for example with an error.
        state->changed.wait_for(lock, std::chrono::seconds(ctx.ble_scan_seconds), [&] { return state->ended; });
        // Stopped again until it has ended, should its watcher have started only after a stop.
        const auto give_up = std::chrono::steady_clock::now() + kScanStopLimit;
        while (!state->ended && std::chrono::steady_clock::now() < give_up) {
            // Released during the call because the scan callback and the end of the scan thread
            // need the same mutex.
            lock.unlock();
            IgnoreError(adapter.StopScan(), "asked again until the scan has ended");
            lock.lock();
            state->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return state->ended; });
        }
        if (!state->ended) {
            std::cerr << kToolName << ": ble-scan: the scan did not end\n";
            // Destroying a joinable std::thread terminates the program, and a join could block
            // without limit. The detached thread keeps its own shared pointer to the state.
            scan.detach();
            return false;
        }
    }
    // The scan thread has finished after this, so the results are read without the lock.
    scan.join();
    const std::map<std::string, Seen>& drives = state->drives;
    if (state->result) {
        std::cerr << kToolName << ": ble-scan: " << state->result.Message() << '\n';
        return false;
    }
    if (ctx.json) {
        std::string out = "[";
        // The map orders the drives by address, not by signal strength. With no drive the output
        // is [].
        for (const auto& [address, seen] : drives) {
            if (out.size() > 1) out += ",";
            out += "{\"address\":" + JsonText(address) + ",\"name\":" + JsonText(seen.name) +
                   ",\"rssi\":" + std::to_string(seen.rssi) + "}";
        }
        std::cout << out << "]\n";
        return true;
    }
    if (drives.empty()) std::cout << "ble-scan: no drive seen in " << ctx.ble_scan_seconds << " s\n";
    for (const auto& [address, seen] : drives) {
        std::cout << address << "  " << seen.rssi << " dBm  " << (seen.name.empty() ? "(no name)" : seen.name) << '\n';
    }
    return true;
}

#if TARVEL_TOOL_DEMO

std::shared_ptr<void> StartSimBle(int node, std::string& address, std::string&) {
    struct SimBle {
        explicit SimBle(int node) : drive(static_cast<uint8_t>(node)) {
            peripheral = std::make_unique<sim::ble::DrivePeripheral>(drive, platform::sim::ProcessPlatform());
        }
        ~SimBle() { peripheral.reset(); }  // before the drive it serves
        // Declared before the peripheral so that it is constructed first, as the constructor hands
        // it over.
        sim::Drive drive;
        std::unique_ptr<sim::ble::DrivePeripheral> peripheral;
    };
    address = "01:23:45:67:89:AB";  // the peripheral's default
    // The void pointer still runs SimBle's destructor, so the peripheral lives until the last copy
    // is dropped.
    return std::make_shared<SimBle>(node);
}

#else

// Leaves the address untouched; a null result is the sign to read the error.
std::shared_ptr<void> StartSimBle(int, std::string&, std::string& error) {
    error = "--sim=ble needs the simulated Bluetooth LE stack of the demo build: run tarvel-demo instead";
    return nullptr;
}

#endif

}  // namespace tarvel::tool
