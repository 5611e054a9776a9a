#include "driver/pcan/loader.h"

#include <mutex>

namespace tarvel::driver::pcan {

namespace {

struct Process {
    std::mutex mu;
    ResolvedBasic entries;
};

Process& process() {
    static Process p;
    return p;
}

ResolvedBasic& entries() { return process().entries; }

class WrapperApi final : public BasicApi {
public:
    TPCANStatus Initialize(TPCANHandle c, TPCANBaudrate b, TPCANType t, uint32_t p, uint16_t i) override {
        return call_CAN_Initialize(c, b, t, p, i);
    }
    TPCANStatus Uninitialize(TPCANHandle c) override { return call_CAN_Uninitialize(c); }
    TPCANStatus Read(TPCANHandle c, TPCANMsg* m, TPCANTimestamp* t) override { return call_CAN_Read(c, m, t); }
    TPCANStatus Write(TPCANHandle c, TPCANMsg* m) override { return call_CAN_Write(c, m); }
    TPCANStatus GetErrorText(TPCANStatus e, TPCANLanguage l, char* b) override { return call_CAN_GetErrorText(e, l, b); }
    TPCANStatus GetStatus(TPCANHandle c) override { return call_CAN_GetStatus(c); }
    TPCANStatus GetValue(TPCANHandle c, TPCANParameter p, void* b, uint32_t n) override {
        return call_CAN_GetValue(c, p, b, n);
    }
    TPCANStatus SetValue(TPCANHandle c, TPCANParameter p, void* b, uint32_t n) override {
        return call_CAN_SetValue(c, p, b, n);
    }
    TPCANStatus Reset(TPCANHandle c) override { return call_CAN_Reset(c); }
};

}  // namespace

int init_pcan_dll(platform::DynamicLibrary library) {
    std::lock_guard lock(process().mu);
    if (entries().Resolved()) return 1;
    if (!library.loaded()) return 0;
    if (!entries().Resolve([&](const char* name) { return library.Symbol(name); })) return 0;
    // The entry points stay in use for the rest of the process.
    library.Release();
    return 1;
}

TPCANStatus call_CAN_Initialize(TPCANHandle channel, TPCANBaudrate btr, TPCANType hw_type, uint32_t io_port,
                                uint16_t interrupt) {
    return entries().Initialize(channel, btr, hw_type, io_port, interrupt);
}
TPCANStatus call_CAN_Uninitialize(TPCANHandle channel) { return entries().Uninitialize(channel); }
TPCANStatus call_CAN_Read(TPCANHandle channel, TPCANMsg* message, TPCANTimestamp* timestamp) {
    return entries().Read(channel, message, timestamp);
}
TPCANStatus call_CAN_Write(TPCANHandle channel, TPCANMsg* message) { return entries().Write(channel, message); }
TPCANStatus call_CAN_GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer) {
    return entries().GetErrorText(error, language, buffer);
}
TPCANStatus call_CAN_GetStatus(TPCANHandle channel) { return entries().GetStatus(channel); }
TPCANStatus call_CAN_GetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    return entries().GetValue(channel, parameter, buffer, length);
}
TPCANStatus call_CAN_SetValue(TPCANHandle channel, TPCANParameter parameter, void* buffer, uint32_t length) {
    return entries().SetValue(channel, parameter, buffer, length);
}
TPCANStatus call_CAN_Reset(TPCANHandle channel) { return entries().Reset(channel); }

std::shared_ptr<BasicApi> LoaderApi() {
    static const std::shared_ptr<BasicApi> api = std::make_shared<WrapperApi>();
    return api;
}

}  // namespace tarvel::driver::pcan
