// The backend with the system's own activation: where the system has no
// Bluetooth LE classes (Wine), a link fails with one clear error, no
// delegate is left alive and no thread is left running.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include "bluetooth/adapter.h"
#include "can/log_capture.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "platform/win32/winrt/winrt_platform.h"

namespace tarvel::platform::winrt {
namespace {

// The threads of this process now.
int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

constexpr char kNotAvailable[] = "Bluetooth LE is not available on this system";

TEST(SystemActivation, EveryEntryPointSaysNotAvailable) {
    std::shared_ptr<ble::Platform> platform = NewWinRtPlatform();
    // The runtime itself starts (as Wine's does); the classes are missing.
    EXPECT_FALSE(platform->Initialize());
    const int threads = ThreadCount();
    ASSERT_GT(threads, 0);
    EXPECT_EQ(platform->NewAdvertisementWatcher().error().Message(), kNotAvailable);
    EXPECT_EQ(platform->FromBluetoothAddressAsync(0x0123456789AB).error().Message(), kNotAvailable);
    EXPECT_EQ(platform->GattSessionFromDeviceIdAsync("BluetoothLE#x").error().Message(), kNotAvailable);
    platform.reset();
    EXPECT_EQ(LiveDelegates(), 0);
    EXPECT_EQ(ThreadCount(), threads);
}

TEST(SystemActivation, LinkCreationFailsWithOneClearError) {
    const int threads = ThreadCount();
    tarvel::testing::LogCapture logs;
    Result<std::unique_ptr<link::Client>> client =
        link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{"01:23:45:67:89:AB"}});
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Message(), kNotAvailable);
    // One line says why; no cascade of further failures.
    ASSERT_EQ(logs.Count("connect failed"), 1u);
    EXPECT_EQ(tarvel::testing::AttrOf(logs.WithMessage("connect failed")[0], "err"), kNotAvailable);
    EXPECT_EQ(logs.Count("enable bluetooth failed"), 0u);
    EXPECT_EQ(LiveDelegates(), 0);
    EXPECT_EQ(ThreadCount(), threads);

    // A scan says the same.
    EXPECT_EQ(tarvel::bluetooth::SharedAdapter()
                  .Scan([](tarvel::bluetooth::Adapter&, const tarvel::bluetooth::ScanResult&) {})
                  .Message(),
              kNotAvailable);
    EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace tarvel::platform::winrt
