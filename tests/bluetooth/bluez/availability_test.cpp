// Bluetooth LE where the product cannot have it: no libsystemd, a library
// that is none, no system bus. Every Bluetooth LE call then fails with one
// "Bluetooth LE is not available: ..." text and the rest of the library works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "bluetooth/adapter.h"
#include "bluetooth/bluez/standin.h"
#include "can/log_capture.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"
#include "platform/linux/ble_bluez.h"
#include "platform/linux/sd_bus_api.h"
#include "tarvel/tarvel.h"

namespace tarvel::platform::bluez {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;
namespace bt = tarvel::bluetooth;

constexpr char kNotAvailable[] = "Bluetooth LE is not available: ";

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(SdBusLoading, FilesThatDoNotServe) {
    const std::string scratch = ::testing::TempDir() + "not_a_library.so.0";
    std::ofstream(scratch) << "not a library\n";
    const struct Row {
        const char* name;
        std::vector<std::string> files;
        std::string error;  // the text, or its start where the loader's words follow
        bool exact;
    } rows[] = {
        {"none there",
         {"/nonexistent/a/libsystemd.so.0", "/nonexistent/b/libsystemd.so.0"},
         std::string(kNotAvailable) +
             "libsystemd.so.0 (sd-bus) was not found (looked for /nonexistent/a/libsystemd.so.0, "
             "/nonexistent/b/libsystemd.so.0)",
         true},
        {"not a library",
         {"/nonexistent/a/libsystemd.so.0", scratch},
         std::string(kNotAvailable) + "load library " + scratch + ": ",
         false},
        {"a library without sd-bus",
         {TARVEL_NOT_SD_BUS_LIBRARY},
         std::string(kNotAvailable) + TARVEL_NOT_SD_BUS_LIBRARY + " has no entry point sd_bus_open_system",
         true},
        {"no files", {}, std::string(kNotAvailable) + "libsystemd.so.0 (sd-bus) was not found (looked for )", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<SdBusApi> api = LoadSdBus(row.files);
        ASSERT_FALSE(api.ok());
        if (row.exact) {
            EXPECT_EQ(api.error().Message(), row.error);
        } else {
            EXPECT_TRUE(StartsWith(api.error().Message(), row.error)) << api.error().Message();
        }
    }
}

TEST(SdBusLoading, TheSystemsLibsystemd) {
    Result<SdBusApi> api = LoadSdBus(SystemLibsystemdFiles());
    ASSERT_TRUE(api.ok()) << api.error().Message();
    EXPECT_TRUE(StartsWith(api->file, "/")) << api->file;
    EXPECT_NE(api->sd_bus_open_system, nullptr);
    for (const std::string& file : SystemLibsystemdFiles()) EXPECT_TRUE(StartsWith(file, "/")) << file;
}

// Every entry point of the platform answers with the loader's text, and the
// link driver reports it as the reason a link cannot be made.
TEST(NotAvailable, EveryCallSaysWhy) {
    const Error missing = NotAvailable("libsystemd.so.0 (sd-bus) was not found (looked for /x)");
    std::shared_ptr<ble::Platform> platform =
        NewBluezPlatform([missing]() -> Result<const SdBusApi*> { return missing; });
    EXPECT_EQ(platform->Initialize(), missing);
    EXPECT_EQ(platform->NewAdvertisementWatcher().error(), missing);
    EXPECT_EQ(platform->FromBluetoothAddressAsync(0x0123456789AB).error(), missing);
    EXPECT_EQ(platform->GattSessionFromDeviceIdAsync("/org/bluez/hci0/dev_01_23_45_67_89_AB").error(), missing);

    bt::Adapter adapter(platform);
    EXPECT_EQ(adapter.Scan([](bt::Adapter&, const bt::ScanResult&) {}), missing);
    EXPECT_EQ(adapter.Connect(bt::Address::FromInteger(0x0123456789AB), {}).error(), missing);

    LogCapture logs;
    driver::bluetooth::DriverFactory factory(adapter, 100ms);
    Result<std::unique_ptr<driver::DriverProto>> driver = factory.NewDriver({"01:23:45:67:89:AB"});
    ASSERT_FALSE(driver.ok());
    EXPECT_EQ(driver.error(), missing);
    EXPECT_EQ(AttrOf(logs.WithMessage("enable bluetooth failed").at(0), "err"), missing.Message());
    EXPECT_EQ(AttrOf(logs.WithMessage("connect failed").at(0), "err"), missing.Message());
}

// Serial links work whatever Bluetooth LE says: a drive on a pty, through the C API.
void ExpectSerialWorks() {
    tarvel::testing::Child drive;
    ASSERT_TRUE(drive.Start({tarvel::testing::DriveSimPath(), "--serial"}));
    std::string pty;
    ASSERT_TRUE(drive.ReadLine(pty, 10s));
    char* created = create_serial_port(pty.data(), 115200);
    EXPECT_NE(std::string(created).find("\"ok\":true"), std::string::npos) << created;
    free_string(created);
    char type[] = "U16";
    char* read = read_int(1, 0x604100, type);
    EXPECT_NE(std::string(read).find("\"ok\":true"), std::string::npos) << read;
    free_string(read);
    free_string(close_session());
    drive.Stop(0ms);
}

Result<std::unique_ptr<link::Client>> OpenBle() {
    return link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{"01:23:45:67:89:AB"}});
}

// The D-Bus client's standard rule names the bus; one that is not there
// makes Bluetooth LE unavailable.
TEST(NotAvailable, NoSystemBus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    for (int i = 0; i < 2; ++i) {  // and stays so, asking again each time
        auto client = OpenBle();
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error().Message(),
                  std::string(kNotAvailable) + "cannot connect to the system bus: No such file or directory");
    }
    ExpectSerialWorks();
}

// Run by without_libsystemd.sh, where the system's libsystemd cannot be loaded.
TEST(WithoutLibsystemd, DISABLED_BluetoothLeFailsSerialWorks) {
    auto client = OpenBle();
    ASSERT_FALSE(client.ok());
    EXPECT_TRUE(StartsWith(client.error().Message(), std::string(kNotAvailable) + "load library "))
        << client.error().Message();
    EXPECT_NE(client.error().Message().find("libsystemd.so.0"), std::string::npos);
    ExpectSerialWorks();
}

}  // namespace
}  // namespace tarvel::platform::bluez
