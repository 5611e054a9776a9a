// The CAN port exports: create_pcan_port, create_cxcan_port.
#include <cstdint>
#include <map>
#include <string>

#include "api/call_frame.h"
#include "link/client.h"
#include "tarvel/tarvel.h"

using namespace tarvel;
using api::Client;

namespace {

// The host's bus names as PCAN-Basic channel handles (PCAN_USBBUS1 and
// PCAN_USBBUS2: the first and second PCAN-USB channel); exact, case-sensitive keys.
const std::map<std::string, uint16_t>& pcanBuses() {
    static const std::map<std::string, uint16_t> buses = {
        {"USB0", 0x51},
        {"USB1", 0x52},
    };
    return buses;
}

// Bit/s for the host's rate names; exact, case-sensitive keys.
const std::map<std::string, int64_t>& canRates() {
    static const std::map<std::string, int64_t> rates = {
        {"50K", 50000}, {"125K", 125000}, {"250K", 250000}, {"500K", 500000}, {"1000K", 1000000},
    };
    return rates;
}

Result<int64_t> BitRate(const char* rate) {
    const std::string name(rate);
    auto bitRate = canRates().find(name);
    if (bitRate == canRates().end()) return Error::New("invalid rate: " + name);
    return bitRate->second;
}

struct PcanLink {
    uint16_t channel;
    int64_t bit_rate;
};

// The bus first: when both names are wrong, only the bus is reported.
Result<PcanLink> PcanLinkOf(const char* usbBus, const char* rate) {
    const std::string bus(usbBus);
    auto channel = pcanBuses().find(bus);
    if (channel == pcanBuses().end()) return Error::New("invalid USB bus: " + bus);
    auto bitRate = BitRate(rate);
    if (!bitRate) return bitRate.error();
    return PcanLink{channel->second, *bitRate};
}

// The cxcan adapter the host API opens: device type 4, the first of its kind.
constexpr uint32_t kCxcanDeviceType = 4;
constexpr uint32_t kCxcanDeviceIndex = 0;

}  // namespace

extern "C" {

// The last error stays until both names are known good.
TARVEL_API char* create_pcan_port(char* usbBus, char* rate) {
    return api::Call(
        {api::StoreRule::kClearAfterChecks,
         {{usbBus, "usbBus pointer is null"}, {rate, "rate pointer is null"}},
         false},
        [&](Client*) { return PcanLinkOf(usbBus, rate); },
        [](Client*, PcanLink& can) {
            return api::Completed(
                api::InstallSession(link::NewPCANClient(can.channel, can.bit_rate), api::NodeField::kCanId));
        });
}

TARVEL_API char* create_cxcan_port(char* canPort, char* rate) {
    return api::Call(
        {api::StoreRule::kClearAfterChecks,
         {{canPort, "canPort pointer is null"}, {rate, "rate pointer is null"}},
         false},
        [&](Client*) { return BitRate(rate); },
        [&](Client*, int64_t& bitRate) {
            // The port text is checked by the driver when it sends.
            return api::Completed(api::InstallSession(
                link::NewCXCANClient(kCxcanDeviceType, kCxcanDeviceIndex, std::string(canPort), bitRate),
                api::NodeField::kCanId));
        });
}

}  // extern "C"
