// A library's signal on Windows: an auto-reset event of our own that the
// library sets when a frame arrives (PCAN-Basic's receive event).
#include <windows.h>

#include <atomic>

#include "platform/library_signal.h"

namespace tarvel::platform {

namespace {

class EventSignal final : public LibrarySignal {
public:
    EventSignal(HANDLE event, SignalExchange exchange) : event_(event), exchange_(std::move(exchange)) {}

    // The library may still hold the event until it is told otherwise.
    ~EventSignal() override {
        Release();
        CloseHandle(event_);
    }

    Wait WaitFor(std::chrono::nanoseconds wait) override {
        // Whole milliseconds, rounded up: a wait never ends before it was meant to.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        const DWORD timeout = ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
        switch (WaitForSingleObject(event_, timeout)) {
            case WAIT_OBJECT_0: return Wait::Signalled;
            case WAIT_TIMEOUT: return Wait::TimedOut;
            default: return Wait::Failed;
        }
    }

    void Release() override {
        if (released_.exchange(true)) return;
        HANDLE none = nullptr;
        exchange_(SignalHandover::ToLibrary, &none, sizeof none);
    }

private:
    const HANDLE event_;
    const SignalExchange exchange_;
    std::atomic<bool> released_{false};
};

}  // namespace

std::unique_ptr<LibrarySignal> ObtainLibrarySignal(SignalExchange exchange) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return nullptr;
    HANDLE handed = event;
    if (!exchange(SignalHandover::ToLibrary, &handed, sizeof handed)) {
        CloseHandle(event);
        return nullptr;
    }
    return std::make_unique<EventSignal>(event, std::move(exchange));
}

}  // namespace tarvel::platform
