#include "driver/cxcan/binding.h"

#include <chrono>
#include <string>

#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::cxcan {

namespace {

constexpr std::chrono::milliseconds kRetryThreshold{20};
constexpr uint32_t kChannels = 2;
constexpr uint32_t kVciReceiveError = 0xFFFFFFFF;

Error deviceError(const Error& shared, uint32_t type, uint32_t index) {
    return Error::Wrap(shared.Message() + ": type=" + std::to_string(type) + ", index=" + std::to_string(index),
                       shared);
}

Error channelError(const Error& shared, uint32_t channel) {
    return Error::Wrap(shared.Message() + ": channel=" + std::to_string(channel), shared);
}

Error vciFailed(const char* call, uint32_t channel) {
    return Error::New(std::string(call) + " failed: channel=" + std::to_string(channel));
}

// The timing of a rate, logged as an error when there is none.
std::optional<BaudRateConfig> lookupTiming(int64_t baudRate) {
    auto timing = LookupTiming(baudRate);
    if (!timing) log::Error("unknown baudrate used for cxcan", {{"baudrate", baudRate}});
    return timing;
}

bool sameTiming(const BaudRateConfig& a, const BaudRateConfig& b) {
    return a.Timing0 == b.Timing0 && a.Timing1 == b.Timing1;
}

// Keys of the timing table up to 1000 are kbit/s.
int64_t bitsPerSecond(int64_t rate) { return rate <= 1000 ? rate * 1000 : rate; }

Error rateInUse(int64_t running, int64_t asked) {
    const Error& shared = driver::Errors().FailedToInitChannel;
    return Error::Wrap(shared.Message() + ": the adapter runs at " + std::to_string(bitsPerSecond(running)) +
                           " bit/s for another link, not at " + std::to_string(bitsPerSecond(asked)) +
                           " bit/s; close that link first",
                       shared);
}

}  // namespace

const std::map<int64_t, BaudRateConfig>& TimingTable() {
    // Each rate is keyed in bit/s and in kbit/s; fractional rates by their whole kbit/s.
    static const std::map<int64_t, BaudRateConfig> table = [] {
        const struct {
            int64_t kbps;
            BaudRateConfig timing;
        } rows[] = {
            {1000, {0x00, 0x14}}, {800, {0x00, 0x16}}, {666, {0x80, 0xB6}}, {500, {0x00, 0x1C}}, {400, {0x80, 0xFA}},
            {250, {0x01, 0x1C}},  {200, {0x81, 0xFA}}, {125, {0x03, 0x1C}}, {100, {0x04, 0x1C}}, {83, {0x03, 0x6F}},
            {80, {0x83, 0xFF}},   {66, {0x04, 0x6F}},  {50, {0x09, 0x1C}},  {40, {0x87, 0xFF}},  {33, {0x09, 0x6F}},
            {20, {0x18, 0x1C}},   {10, {0x31, 0x1C}},
        };
        std::map<int64_t, BaudRateConfig> t;
        for (const auto& row : rows) {
            t.emplace(row.kbps, row.timing);
            t.emplace(row.kbps * 1000, row.timing);
        }
        return t;
    }();
    return table;
}

std::optional<BaudRateConfig> LookupTiming(int64_t baudRate) {
    const auto& table = TimingTable();
    auto it = table.find(baudRate);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

CXCanLibStatic::CXCanLibStatic(std::shared_ptr<VciApi> api, std::string dllPath)
    : api(std::move(api)), dllPath(std::move(dllPath)) {}

std::shared_ptr<const Config> CXCanLibStatic::currentConfig() const {
    std::lock_guard lock(configMu);
    return config;
}

bool CXCanLibStatic::Started() const {
    std::lock_guard lock(deviceMu);
    return started;
}

int CXCanLibStatic::Users() const {
    std::lock_guard lock(deviceMu);
    return users;
}

std::optional<BaudRateConfig> CXCanLibStatic::RunningTiming() const {
    std::lock_guard lock(deviceMu);
    if (!started) return std::nullopt;
    return runningTiming;
}

Result<std::shared_ptr<Lib>> CXCanLibStatic::Open(std::shared_ptr<const Config> cfg) {
    {
        std::lock_guard lock(configMu);
        config = cfg;
    }
    std::lock_guard lock(deviceMu);
    if (!started) {
        if (Error err = bringUp(*cfg)) return err;
        started = true;
    } else {
        // Reusing the running adapter is right only at the rate it runs at:
        // a link at another rate would report success and talk at the wrong one.
        auto timing = lookupTiming(cfg->BaudRate);
        if (!timing) return driver::Errors().UnknownBaudRate;
        if (!sameTiming(*timing, runningTiming)) {
            if (users > 0) return rateInUse(runningRate, cfg->BaudRate);
            // Nobody uses it (its close failed): the channels can change rate.
            if (Error err = startChannels(*cfg, *timing, true)) {
                started = false;
                return err;
            }
        }
    }
    ++users;
    return std::shared_ptr<Lib>(shared_from_this());
}

// Called with deviceMu held. A failure after the open leaves the adapter
// open and not started; the next Open begins again with another open.
Error CXCanLibStatic::bringUp(const Config& cfg) {
    if (Error err = OpenDevice(cfg.DeviceType, cfg.DeviceInd)) return err;
    auto timing = lookupTiming(cfg.BaudRate);
    if (!timing) return driver::Errors().UnknownBaudRate;
    return startChannels(cfg, *timing, false);
}

// Called with deviceMu held: configures and starts both channels at one
// rate, each reset first when it runs already.
Error CXCanLibStatic::startChannels(const Config& cfg, const BaudRateConfig& timing, bool resetFirst) {
    VCI_INIT_CONFIG init{};
    init.AccCode = kAccCode;
    init.AccMask = kAccMask;
    init.Reserved = 0;
    init.Filter = kFilter;
    init.Timing0 = timing.Timing0;
    init.Timing1 = timing.Timing1;
    init.Mode = kModeNormal;
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (resetFirst) {
            if (Error err = ResetCAN(cfg.DeviceType, cfg.DeviceInd, channel)) return err;
        }
        if (Error err = InitCAN(cfg.DeviceType, cfg.DeviceInd, channel, init)) return err;
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (Error err = StartCAN(cfg.DeviceType, cfg.DeviceInd, channel)) return err;
    }
    runningRate = cfg.BaudRate;
    runningTiming = timing;
    return {};
}

Error CXCanLibStatic::CloseDevice(uint32_t type, uint32_t index) {
    std::lock_guard lock(deviceMu);
    // A newer link opened before the older one closes (a session being
    // replaced) still runs on the adapter: only the last user closes it.
    if (users > 1) {
        --users;
        return {};
    }
    users = 0;
    if (api->CloseDevice(type, index) != kVciOk) return deviceError(driver::Errors().FailedToCloseDevice, type, index);
    started = false;
    return {};
}

Error CXCanLibStatic::OpenDevice(uint32_t type, uint32_t index) {
    if (api->OpenDevice(type, index, 0) != kVciOk) return deviceError(driver::Errors().FailedToOpenDevice, type, index);
    return {};
}

Error CXCanLibStatic::InitCAN(uint32_t type, uint32_t index, uint32_t channel, const VCI_INIT_CONFIG& init) {
    VCI_INIT_CONFIG copy = init;
    if (api->InitCAN(type, index, channel, &copy) != kVciOk) {
        return channelError(driver::Errors().FailedToInitChannel, channel);
    }
    return {};
}

Error CXCanLibStatic::StartCAN(uint32_t type, uint32_t index, uint32_t channel) {
    if (api->StartCAN(type, index, channel) != kVciOk)
        return channelError(driver::Errors().FailedToStartChannel, channel);
    return {};
}

Error CXCanLibStatic::Transmit(uint32_t type, uint32_t index, uint32_t channel, const VCI_CAN_OBJ& frame) {
    VCI_CAN_OBJ copy = frame;
    const uint32_t sent = api->Transmit(type, index, channel, &copy, 1);
    if (sent != kVciOk) {
        const Error& shared = driver::Errors().FailedToTransmit;
        return Error::Wrap(shared.Message() + ": sent=" + std::to_string(sent), shared);
    }
    return {};
}

ReceiveFrame CXCanLibStatic::Receive(uint32_t type, uint32_t index, uint32_t channel, int32_t wait_ms) {
    VCI_CAN_OBJ frame{};
    const uint32_t count = api->Receive(type, index, channel, &frame, 1, wait_ms);
    if (count == 0) return {};
    // All ones is the library's error return: nothing was copied out.
    if (count == kVciReceiveError) return {std::nullopt, vciFailed("VCI_Receive", channel)};
    return {frame, {}};
}

bool CXCanLibStatic::NeedRetryOnBusError() {
    auto cfg = currentConfig();
    return cfg && cfg->Timeout > kRetryThreshold;
}

Error CXCanLibStatic::ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) {
    return api->ClearBuffer(type, index, channel) == kVciOk ? Error{} : vciFailed("VCI_ClearBuffer", channel);
}

Result<uint32_t> CXCanLibStatic::GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) {
    return api->GetReceiveNum(type, index, channel);
}

Error CXCanLibStatic::ResetCAN(uint32_t type, uint32_t index, uint32_t channel) {
    return api->ResetCAN(type, index, channel) == kVciOk ? Error{} : vciFailed("VCI_ResetCAN", channel);
}

}  // namespace tarvel::driver::cxcan
