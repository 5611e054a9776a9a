// The Linux port listing over a made-up sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/tty_listing.h"

namespace tarvel::platform::posix {
namespace {

namespace fs = std::filesystem;

// Builds a small sysfs and dev tree on disk and hands its two directories to ListTtyPorts. Each
// test starts from an empty tree, since SetUp deletes and recreates the root.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree.
        root = fs::path(::testing::TempDir()) / ("tarvel_sysfs_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "class/tty");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "bus/usb/drivers/ftdi_sio");
        fs::create_directories(root / "bus/pnp/drivers/serial");
        fs::create_directories(root / "bus/serial-base/drivers/port");
        fs::create_directories(root / "bus/serial-base");
    }
    void TearDown() override { fs::remove_all(root); }

    void File(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The line feed matches how sysfs attributes read, so the listing has to strip it: the
        // expected texts further down contain none.
        std::ofstream(path) << text << "\n";
    }
    // A tty entry of the class directory; `device` relative to root, empty for none.
    void Tty(const std::string& name, const std::string& device, bool node = true) {
        fs::create_directories(root / "class/tty" / name);
        if (!device.empty()) {
            fs::create_directories(root / device);
            fs::create_directory_symlink(root / device, root / "class/tty" / name / "device");
        }
        // A plain file is enough here, because the tests need the name to exist under dev and not
        // to be a character device.
        if (node) File(root / "dev" / name, "");
    }
    // Both paths are relative to root. The directory that will hold the link must exist already,
    // so call Tty for a device before linking anything below it.
    void Link(const std::string& from, const std::string& to) { fs::create_directory_symlink(root / to, root / from); }

    Result<std::map<std::string, std::string>> List() {
        return ListTtyPorts((root / "class/tty").string(), (root / "dev").string());
    }
    std::string Node(const std::string& name) { return (root / "dev" / name).string(); }

    fs::path root;
};

TEST_F(FakeSysfs, ListsRealDevicesWithUsbStringsOrDriverName) {
    // A USB adapter: tty device -> interface -> USB device with its strings.
    Tty("ttyUSB0", "devices/usb1/1-1/1-1:1.0/ttyUSB0");
    // This device has a driver link as well as USB strings. The expected text is the strings, so
    // they win over the driver name.
    Link("devices/usb1/1-1/1-1:1.0/ttyUSB0/driver", "bus/usb/drivers/ftdi_sio");
    File(root / "devices/usb1/1-1/idVendor", "0403");
    File(root / "devices/usb1/1-1/manufacturer", "FTDI");
    File(root / "devices/usb1/1-1/product", "FT232R USB UART");
    // A CDC-ACM device with a product string only.
    Tty("ttyACM0", "devices/usb1/1-2/1-2:1.0");
    // The strings sit one level above this tty's device directory, but two levels above it for
    // ttyUSB0, so the search must climb a varying distance.
    File(root / "devices/usb1/1-2/idVendor", "2341");
    File(root / "devices/usb1/1-2/product", "Drive Console");
    // A motherboard UART behind the kernel's serial-base layer.
    Tty("ttyS0", "devices/pnp0/00:00/00:00:0/00:00:0.0");
    // A type other than 0 marks a UART that was found; ttyS1 below has type 0 and is dropped for
    // it.
    File(root / "class/tty/ttyS0/type", "4");
    Link("devices/pnp0/00:00/00:00:0/00:00:0.0/subsystem", "bus/serial-base");
    Link("devices/pnp0/00:00/00:00:0/00:00:0.0/driver", "bus/serial-base/drivers/port");
    Link("devices/pnp0/00:00/00:00:0/subsystem", "bus/serial-base");
    // The expected name is "serial" from this link and not "port" from the nearer one, so both
    // serial-base levels must be passed over on the way up.
    Link("devices/pnp0/00:00/driver", "bus/pnp/drivers/serial");
    // Left out: an 8250 placeholder, a virtual terminal, a device without a node.
    Tty("ttyS1", "devices/platform/serial8250/serial8250:0/serial8250:0.1");
    File(root / "class/tty/ttyS1/type", "0");
    Tty("tty1", "");
    Tty("ttyUSB7", "devices/usb1/1-3/1-3:1.0/ttyUSB7", false);

    Result<std::map<std::string, std::string>> ports = List();
    ASSERT_TRUE(ports.ok()) << ports.error().Message();
    std::map<std::string, std::string> expected = {
        {Node("ttyUSB0"), "FTDI FT232R USB UART"},
        {Node("ttyACM0"), "Drive Console"},
        {Node("ttyS0"), "serial"},
    };
    // Comparing whole maps also fails on an extra entry, which is what proves the three left-out
    // ports.
    EXPECT_EQ(*ports, expected);
}

TEST_F(FakeSysfs, NoSerialDeviceIsAnEmptyListAndNoError) {
    Tty("tty0", "");
    Tty("console", "");
    Result<std::map<std::string, std::string>> ports = List();
    ASSERT_TRUE(ports.ok()) << ports.error().Message();
    EXPECT_TRUE(ports->empty());
}

TEST_F(FakeSysfs, MissingClassDirectoryIsAnEnumerationError) {
    Result<std::map<std::string, std::string>> ports =
        ListTtyPorts((root / "no-such-class").string(), (root / "dev").string());
    // A class directory that cannot be read is a failure, unlike one that merely holds no serial
    // device.
    ASSERT_FALSE(ports.ok());
    EXPECT_EQ(ports.error().Message(), "Error while enumerating serial ports: No such file or directory");
}

}  // namespace
}  // namespace tarvel::platform::posix
