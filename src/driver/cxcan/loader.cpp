#include "driver/cxcan/loader.h"

#include <mutex>

namespace tarvel::driver::cxcan {

namespace {

struct Process {
    std::mutex mu;
    ResolvedVci entries;
};

Process& process() {
    static Process p;
    return p;
}

ResolvedVci& entries() { return process().entries; }

class WrapperApi final : public VciApi {
public:
    uint32_t OpenDevice(uint32_t t, uint32_t i, uint32_t r) override { return call_VCI_OpenDevice(t, i, r); }
    uint32_t CloseDevice(uint32_t t, uint32_t i) override { return call_VCI_CloseDevice(t, i); }
    uint32_t InitCAN(uint32_t t, uint32_t i, uint32_t c, VCI_INIT_CONFIG* cfg) override {
        return call_VCI_InitCAN(t, i, c, cfg);
    }
    uint32_t StartCAN(uint32_t t, uint32_t i, uint32_t c) override { return call_VCI_StartCAN(t, i, c); }
    uint32_t ResetCAN(uint32_t t, uint32_t i, uint32_t c) override { return call_VCI_ResetCAN(t, i, c); }
    uint32_t Transmit(uint32_t t, uint32_t i, uint32_t c, VCI_CAN_OBJ* f, uint32_t n) override {
        return call_VCI_Transmit(t, i, c, f, n);
    }
    uint32_t Receive(uint32_t t, uint32_t i, uint32_t c, VCI_CAN_OBJ* f, uint32_t n, int32_t w) override {
        return call_VCI_Receive(t, i, c, f, n, w);
    }
    uint32_t ClearBuffer(uint32_t t, uint32_t i, uint32_t c) override { return call_VCI_ClearBuffer(t, i, c); }
    uint32_t GetReceiveNum(uint32_t t, uint32_t i, uint32_t c) override { return call_VCI_GetReceiveNum(t, i, c); }
};

}  // namespace

int init_dll(platform::DynamicLibrary library) {
    std::lock_guard lock(process().mu);
    if (entries().Resolved()) return 1;
    if (!library.loaded()) return 0;
    if (!entries().Resolve([&](const char* name) { return library.Symbol(name); })) return 0;
    // The entry points stay in use for the rest of the process.
    library.Release();
    return 1;
}

uint32_t call_VCI_OpenDevice(uint32_t type, uint32_t index, uint32_t reserved) {
    return entries().OpenDevice(type, index, reserved);
}
uint32_t call_VCI_CloseDevice(uint32_t type, uint32_t index) { return entries().CloseDevice(type, index); }
uint32_t call_VCI_InitCAN(uint32_t type, uint32_t index, uint32_t channel, VCI_INIT_CONFIG* config) {
    return entries().InitCAN(type, index, channel, config);
}
uint32_t call_VCI_StartCAN(uint32_t type, uint32_t index, uint32_t channel) {
    return entries().StartCAN(type, index, channel);
}
uint32_t call_VCI_ResetCAN(uint32_t type, uint32_t index, uint32_t channel) {
    return entries().ResetCAN(type, index, channel);
}
uint32_t call_VCI_Transmit(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count) {
    return entries().Transmit(type, index, channel, frames, count);
}
uint32_t call_VCI_Receive(uint32_t type, uint32_t index, uint32_t channel, VCI_CAN_OBJ* frames, uint32_t count,
                          int32_t wait_ms) {
    return entries().Receive(type, index, channel, frames, count, wait_ms);
}
uint32_t call_VCI_ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) {
    return entries().ClearBuffer(type, index, channel);
}
uint32_t call_VCI_GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) {
    return entries().GetReceiveNum(type, index, channel);
}

std::shared_ptr<VciApi> LoaderApi() {
    static const std::shared_ptr<VciApi> api = std::make_shared<WrapperApi>();
    return api;
}

}  // namespace tarvel::driver::cxcan
