// The PCAN binding: PCAN-Basic calls turned into errors with texts, channel
// initialisation that reuses a PCAN-View monitor's bit rate, and bus-error
// recovery while reading.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "driver/pcan/basic_api.h"
#include "driver/pcan/lib.h"

namespace tarvel::driver::pcan {

class PCanLibStatic final : public Lib, public std::enable_shared_from_this<PCanLibStatic> {
public:
    PCanLibStatic(std::shared_ptr<BasicApi> api, std::string dllPath);

    // The work of NewPCanLib once the library is loaded: makes `config` the
    // current one and initialises its channel.
    Result<std::shared_ptr<Lib>> Open(std::shared_ptr<const Config> config);

    std::string ErrorText(TPCANStatus status) override;
    TPCANStatus GetStatus(TPCANHandle channel) override;
    bool NeedRetryOnBusError() override;
    ReadResult Read(TPCANHandle channel) override;
    Result<std::unique_ptr<platform::LibrarySignal>> ReceiveEvent(TPCANHandle channel) override;
    Error Reset(TPCANHandle channel) override;
    Error Uninitialize(TPCANHandle channel) override;
    Error Write(TPCANHandle channel, const TPCANMsg& message) override;

    Result<TPCANStatus> GetChannelCondition(TPCANHandle channel);
    Result<uint16_t> GetBitrateBTR(TPCANHandle channel);
    Error SetBusoffAutoReset(TPCANHandle channel, bool on);

private:
    // "<call> failed: <vendor text>".
    Error failed(const char* call, TPCANStatus status);
    std::shared_ptr<const Config> currentConfig() const;

    const std::shared_ptr<BasicApi> api;
    const std::string dllPath;  // the library file that was written and loaded
    // Replaced by every Open while other links may be reading it.
    mutable std::mutex configMu;
    std::shared_ptr<const Config> config;
};

// A bit rate in bit/s, or a code already, as the code CAN_Initialize takes.
TPCANBaudrate normalizeBaudrate(int64_t baudRate);

// The process-wide binding, loaded on first use, with `config`'s channel initialised.
Result<std::shared_ptr<Lib>> NewPCanLib(std::shared_ptr<const Config> config);

// "USB0", "USB1", ... one for each PCAN-USB adapter attached, each mapped to itself.
Result<std::map<std::string, std::string>> ListCOMs();
// The same with the device listing read under `sysfs_root` (POSIX; tests use a tree of their own).
Result<std::map<std::string, std::string>> ListCOMsIn(const std::string& sysfs_root);

}  // namespace tarvel::driver::pcan
