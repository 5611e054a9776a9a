// The cxcan binding: VCI calls turned into errors, and the bring-up of the
// two-channel adapter (open, configure and start both channels at one bit
// rate) shared by every cxcan link of the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "driver/cxcan/lib.h"
#include "driver/cxcan/vci_api.h"

namespace tarvel::driver::cxcan {

class CXCanLibStatic final : public Lib, public std::enable_shared_from_this<CXCanLibStatic> {
public:
    CXCanLibStatic(std::shared_ptr<VciApi> api, std::string dllPath);

    // The work of NewCXCanLib once the library is loaded: makes `config` the
    // current one and brings the adapter up unless it runs already. Each
    // success is one use of the adapter, given up by CloseDevice. While other
    // links use the running adapter, a link at another bit rate is refused:
    // both channels run at one rate, and changing it would pull the bus away
    // from under them.
    Result<std::shared_ptr<Lib>> Open(std::shared_ptr<const Config> config);

    Error ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) override;
    Error CloseDevice(uint32_t type, uint32_t index) override;
    Result<uint32_t> GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) override;
    Error InitCAN(uint32_t type, uint32_t index, uint32_t channel, const VCI_INIT_CONFIG& config) override;
    bool NeedRetryOnBusError() override;
    Error OpenDevice(uint32_t type, uint32_t index) override;
    ReceiveFrame Receive(uint32_t type, uint32_t index, uint32_t channel, int32_t wait_ms) override;
    Error ResetCAN(uint32_t type, uint32_t index, uint32_t channel) override;
    Error StartCAN(uint32_t type, uint32_t index, uint32_t channel) override;
    Error Transmit(uint32_t type, uint32_t index, uint32_t channel, const VCI_CAN_OBJ& frame) override;

    // Both channels run.
    bool Started() const;
    // The timing both channels run with; absent while not started.
    std::optional<BaudRateConfig> RunningTiming() const;
    // Drivers that currently use the adapter.
    int Users() const;

private:
    std::shared_ptr<const Config> currentConfig() const;
    Error bringUp(const Config& config);
    Error startChannels(const Config& config, const BaudRateConfig& timing, bool resetFirst);

    const std::shared_ptr<VciApi> api;
    const std::string dllPath;  // the library file that was written and loaded
    mutable std::mutex configMu;
    std::shared_ptr<const Config> config;
    // Serialises bring-up against itself and against closing; guards the three below.
    mutable std::mutex deviceMu;
    bool started = false;
    int users = 0;
    // The rate the channels were brought up with, as given, and its timing.
    int64_t runningRate = 0;
    BaudRateConfig runningTiming{};
};

// The timing registers for a bit rate in bit/s or kbit/s; absent for any other value.
std::optional<BaudRateConfig> LookupTiming(int64_t baudRate);
// Every key of the timing table with its registers.
const std::map<int64_t, BaudRateConfig>& TimingTable();

// The process-wide binding, loaded on first use, with the adapter running.
Result<std::shared_ptr<Lib>> NewCXCanLib(std::shared_ptr<const Config> config);

// {"CAN1", "CAN2"} when a cxcan adapter is attached, else empty.
Result<std::map<std::string, std::string>> ListCOMs();
// The same with the device listing read under `sysfs_root` (POSIX; tests use a tree of their own).
Result<std::map<std::string, std::string>> ListCOMsIn(const std::string& sysfs_root);

}  // namespace tarvel::driver::cxcan
