#include "driver/pcan/binding.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "log/logger.h"

namespace tarvel::driver::pcan {

namespace {

// The comparison is strict, so a Timeout of exactly 20 ms gets no recovery.
constexpr std::chrono::milliseconds kRetryThreshold{20};
constexpr std::chrono::milliseconds kRecoveryPause{10};

std::string hex(uint64_t v) {
    // Room for "0x", up to 16 digits and the NUL, 19 bytes in the longest case.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

PCanLibStatic::PCanLibStatic(std::shared_ptr<BasicApi> api, std::string dllPath)
    : api(std::move(api)), dllPath(std::move(dllPath)) {}

// Returns a shared pointer taken under the lock, so the config stays alive for the caller even if
// Open replaces it meanwhile.
std::shared_ptr<const Config> PCanLibStatic::currentConfig() const {
    std::lock_guard lock(configMu);
    return config;
}

Error PCanLibStatic::failed(const char* call, TPCANStatus status) {
    return Error::New(std::string(call) + " failed: " + ErrorText(status));
}

std::string PCanLibStatic::ErrorText(TPCANStatus status) {
    // One byte more than the library may write, so the text always ends in a NUL.
    char buffer[PCAN_ERROR_TEXT_SIZE + 1] = {};
    // Also taken when the library lacks CAN_GetErrorText; a status of 262144 then reads "PCAN
    // error 0x40000".
    if (api->GetErrorText(status, PCAN_LANGUAGE_ENGLISH, buffer) != PCAN_ERROR_OK) {
        return "PCAN error " + hex(status);
    }
    return std::string(buffer, strnlen(buffer, PCAN_ERROR_TEXT_SIZE));
}

TPCANStatus PCanLibStatic::GetStatus(TPCANHandle channel) { return api->GetStatus(channel); }

bool PCanLibStatic::NeedRetryOnBusError() {
    auto cfg = currentConfig();
    // Before the first Open there is no config, and the answer is false.
    return cfg && cfg->Timeout > kRetryThreshold;
}

ReadResult PCanLibStatic::Read(TPCANHandle channel) {
    TPCANMsg message{};
    TPCANTimestamp timestamp{};
    const TPCANStatus status = api->Read(channel, &message, &timestamp);
    if (status == PCAN_ERROR_QRCVEMPTY) return {};
    if ((status == PCAN_ERROR_BUSHEAVY || status == PCAN_ERROR_BUSOFF) && NeedRetryOnBusError()) {
        log::Warn("bus error detected, attempting recovery",
                  {{"error_code", hex(status)}, {"error_text", ErrorText(status)}});
        if (Error err = Reset(channel)) {
            log::Warn("failed to reset channel during bus error recovery", {{"err", err}});
        } else {
            std::this_thread::sleep_for(kRecoveryPause);
        }
        return {std::nullopt, std::nullopt, {}, true};
    }
    if (status == PCAN_ERROR_OK) return {message, timestamp, {}};
    return {std::nullopt, std::nullopt, failed("CAN_Read", status)};
}

Result<std::unique_ptr<platform::LibrarySignal>> PCanLibStatic::ReceiveEvent(TPCANHandle channel) {
    // The status and the call of the first refusal, for the error text.
    struct Refusal {
        TPCANStatus status = PCAN_ERROR_OK;
        const char* call = nullptr;
    };
    auto refusal = std::make_shared<Refusal>();
    auto signal = platform::ObtainLibrarySignal(
        [basic = api, channel, refusal](platform::SignalHandover how, void* buffer, uint32_t length) {
            const bool get = how == platform::SignalHandover::FromLibrary;
            const TPCANStatus status = get ? basic->GetValue(channel, PCAN_RECEIVE_EVENT, buffer, length)
                                           : basic->SetValue(channel, PCAN_RECEIVE_EVENT, buffer, length);
            if (status != PCAN_ERROR_OK && !refusal->call) {
                refusal->status = status;
                refusal->call = get ? "CAN_GetValue(PCAN_RECEIVE_EVENT)" : "CAN_SetValue(PCAN_RECEIVE_EVENT)";
            }
            return status == PCAN_ERROR_OK;
        });
    if (signal) return signal;
    if (refusal->call) return failed(refusal->call, refusal->status);
    return Error::New("no receive event: the system refused one");
}

Error PCanLibStatic::Reset(TPCANHandle channel) {
    const TPCANStatus status = api->Reset(channel);
    return status == PCAN_ERROR_OK ? Error{} : failed("CAN_Reset", status);
}

Error PCanLibStatic::Uninitialize(TPCANHandle channel) {
    const TPCANStatus status = api->Uninitialize(channel);
    return status == PCAN_ERROR_OK ? Error{} : failed("CAN_Uninitialize", status);
}

Error PCanLibStatic::Write(TPCANHandle channel, const TPCANMsg& message) {
    // The library takes a non-const pointer, so it gets a copy and the caller's message cannot
    // change.
    TPCANMsg copy = message;
    const TPCANStatus status = api->Write(channel, &copy);
    return status == PCAN_ERROR_OK ? Error{} : failed("CAN_Write", status);
}

Result<TPCANStatus> PCanLibStatic::GetChannelCondition(TPCANHandle channel) {
    uint32_t condition = 0;
    const TPCANStatus status = api->GetValue(channel, PCAN_CHANNEL_CONDITION, &condition, sizeof condition);
    if (status != PCAN_ERROR_OK) return failed("CAN_GetValue(PCAN_CHANNEL_CONDITION)", status);
    return TPCANStatus{condition};
}

Result<uint16_t> PCanLibStatic::GetBitrateBTR(TPCANHandle channel) {
    uint16_t btr = 0;
    const TPCANStatus status = api->GetValue(channel, PCAN_BITRATE_INFO_BTR, &btr, sizeof btr);
    if (status != PCAN_ERROR_OK) return failed("CAN_GetValue(PCAN_BITRATE_INFO_BTR)", status);
    return btr;
}

Error PCanLibStatic::SetBusoffAutoReset(TPCANHandle channel, bool on) {
    // SetValue needs an address, hence a 32-bit variable rather than the constant itself.
    uint32_t value = on ? PCAN_PARAMETER_ON : PCAN_PARAMETER_OFF;
    const TPCANStatus status = api->SetValue(channel, PCAN_BUSOFF_AUTORESET, &value, sizeof value);
    return status == PCAN_ERROR_OK ? Error{} : failed("CAN_SetValue(PCAN_BUSOFF_AUTORESET)", status);
}

// Needs a non-null cfg, which is dereferenced without a check.
Result<std::shared_ptr<Lib>> PCanLibStatic::Open(std::shared_ptr<const Config> cfg) {
    {
        // The lock covers only the pointer assignment, so no library call runs while it is held.
        std::lock_guard lock(configMu);
        config = cfg;
    }
    TPCANBaudrate code = normalizeBaudrate(cfg->BaudRate);

    // A channel whose condition cannot be read is simply initialised as asked.
    auto condition = GetChannelCondition(cfg->Channel);
    if (condition.ok() && *condition == PCAN_CHANNEL_PCANVIEW) {
        // PCAN-View already runs the bus; initialising at another rate would fail or disturb it.
        log::Info("PCAN-View is already connected, will use same bitrate");
        auto btr = GetBitrateBTR(cfg->Channel);
        // A BTR of 0 counts as unknown, like a failed query, and the code from the config is kept.
        if (!btr.ok() || *btr == 0) {
            log::Warn("failed to get existing bitrate, using provided bitrate",
                      {{"err", btr.ok() ? Error{} : btr.error()},
                       {"provided_baudrate_input", cfg->BaudRate},
                       {"btr", unsigned{code}}});
        } else {
            log::Info("got existing bitrate from PCAN-View", {{"baudrate_btr", unsigned{*btr}}});
            code = *btr;
        }
    }

    // The three zeros are hardware type, I/O port and interrupt, which matter only for hardware
    // that is not plug-and-play.
    const TPCANStatus status = api->Initialize(cfg->Channel, code, 0, 0, 0);
    if (status != PCAN_ERROR_OK) return failed("CAN_Initialize", status);

    // The channel is already initialised here, so a failure of this or the reset below is logged
    // and Open still succeeds.
    if (Error err = SetBusoffAutoReset(cfg->Channel, true)) {
        log::Warn("failed to set busoff autoreset", {{"err", err}});
    }
    if (Error err = Reset(cfg->Channel)) {
        log::Warn("failed to reset channel", {{"err", err}});
    }
    // Hands out this same binding, not a new one; shared_from_this requires that a shared_ptr
    // already owns the object.
    return std::shared_ptr<Lib>(shared_from_this());
}

// Accepts either a ready 16-bit register code or a rate in bit/s, told apart by size.
TPCANBaudrate normalizeBaudrate(int64_t baudRate) {
    // Must come before the range test: 50000 fits in 16 bits and would otherwise pass as a
    // register code.
    if (baudRate == 50000) return PCAN_BAUD_50K;
    // A value such as 28 (0x001C) goes through unchanged.
    if (baudRate <= 65535) return static_cast<TPCANBaudrate>(baudRate);
    // Values from here on exceed 16 bits and are read as bit/s, so 500000 becomes PCAN_BAUD_500K.
    switch (baudRate) {
        case 125000: return PCAN_BAUD_125K;
        case 250000: return PCAN_BAUD_250K;
        case 500000: return PCAN_BAUD_500K;
        case 1000000: return PCAN_BAUD_1M;
        default: break;
    }
    log::Warn("unknown baudrate in bit/s, passing through", {{"baudrate_bps", baudRate}});
    return static_cast<TPCANBaudrate>(baudRate & 0xFFFF);
}

}  // namespace tarvel::driver::pcan
