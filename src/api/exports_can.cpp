// The CAN port exports: create_pcan_port, create_cxcan_port.
#include <cstdint>
#include <map>
#include <string>

#include "api/client.h"
#include "api/envelope.h"
#include "api/error_store.h"
#include "api/guard.h"
#include "api/session.h"
#include "driver/pcan/types.h"
#include "link/client.h"
#include "tarvel/tarvel.h"

using namespace tarvel;

namespace {

const std::map<std::string, uint16_t>& pcanBuses() {
    static const std::map<std::string, uint16_t> buses = {
        {"USB0", driver::pcan::PCAN_USBBUS1},
        {"USB1", driver::pcan::PCAN_USBBUS2},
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

// The cxcan adapter the host API opens: device type 4, the first of its kind.
constexpr uint32_t kCxcanDeviceType = 4;
constexpr uint32_t kCxcanDeviceIndex = 0;

}  // namespace

extern "C" {

TARVEL_API char* create_pcan_port(char* usbBus, char* rate) {
    return api::Guarded([&]() -> char* {
        // The last error stays until both names are known good.
        if (usbBus == nullptr) return api::jsonErrorString("usbBus pointer is null");
        if (rate == nullptr) return api::jsonErrorString("rate pointer is null");
        const std::string bus(usbBus);
        const std::string rateName(rate);
        auto channel = pcanBuses().find(bus);
        if (channel == pcanBuses().end()) return api::jsonErrorString("invalid USB bus: " + bus);
        auto bitRate = canRates().find(rateName);
        if (bitRate == canRates().end()) return api::jsonErrorString("invalid rate: " + rateName);
        api::errorManager().ClearError();
        return api::InstallSession(link::NewPCANClient(channel->second, bitRate->second));
    });
}

TARVEL_API char* create_cxcan_port(char* canPort, char* rate) {
    return api::Guarded([&]() -> char* {
        if (canPort == nullptr) return api::jsonErrorString("canPort pointer is null");
        if (rate == nullptr) return api::jsonErrorString("rate pointer is null");
        std::string port(canPort);
        const std::string rateName(rate);
        auto bitRate = canRates().find(rateName);
        if (bitRate == canRates().end()) return api::jsonErrorString("invalid rate: " + rateName);
        api::errorManager().ClearError();
        // The port text is checked by the driver when it sends.
        return api::InstallSession(
            link::NewCXCANClient(kCxcanDeviceType, kCxcanDeviceIndex, std::move(port), bitRate->second));
    });
}

}  // extern "C"
