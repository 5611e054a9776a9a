// Listing USB devices by product name from a sysfs tree made by the test.
#include <gtest/gtest.h>

#include "can_platform/scratch.h"
#include "platform/device_list.h"

namespace tarvel::platform {
namespace {

using canp_test::Bytes;
using canp_test::ScratchDir;
using canp_test::WriteBytes;
namespace fs = std::filesystem;

// Builds the part of a sysfs tree that the listing reads. ListDevicesByName gets the root, not the
// devices directory. The member root must stay declared before devices, whose initializer uses it.
class UsbProductSysfs : public ::testing::Test {
protected:
    ScratchDir root;
    fs::path devices = root.path() / "bus" / "usb" / "devices";

    // A null product makes the entry's directory without a product file.
    void Device(const std::string& entry, const char* product) {
        fs::create_directories(devices / entry);
        if (product) WriteBytes(devices / entry / "product", Bytes(product));
    }
};

TEST_F(UsbProductSysfs, PicksDevicesByProductName) {
    // The product text ends in a newline, but the expected names have none, so the listing has to
    // strip it.
    Device("1-1", "PCAN-USB\n");
    Device("1-2", "PCAN-USB FD\n");
    Device("1-3", "USBCAN-II\n");
    Device("1-4", "USB Optical Mouse\n");
    Device("1-1:1.0", nullptr);  // an interface: no product file
    Device("usb1", "xHCI Host Controller\n");
    Device("2-1", nullptr);  // a device that names no product

    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Names are compared in order, and entries without a product file must be passed over without
    // an error.
    const Case cases[] = {
        {CanAdapterPatterns().pcan, {"PCAN-USB", "PCAN-USB FD"}},
        {CanAdapterPatterns().cxcan, {"USBCAN-II"}},
        {"%Mouse", {"USB Optical Mouse"}},
        {"WinUSB%", {}},
    };
    for (const Case& c : cases) {
        auto names = ListDevicesByName(c.pattern, root.str());
        ASSERT_TRUE(names.ok()) << names.error().Message();
        EXPECT_EQ(*names, c.names) << c.pattern;
    }
}

TEST_F(UsbProductSysfs, NoUsbAtAllIsAnEmptyList) {
    // Nothing has created the devices directory here; a missing one counts as no devices.
    auto names = ListDevicesByName("%", root.str());
    ASSERT_TRUE(names.ok());
    EXPECT_TRUE(names->empty());
}

TEST_F(UsbProductSysfs, UnreadableDeviceListIsAnError) {
    Device("1-1", "PCAN-USB\n");
    // The directory must go first, because a file can't be written at its path. What remains
    // exists but can't be listed, unlike the missing directory above.
    fs::remove_all(devices);
    WriteBytes(devices, Bytes("not a directory"));
    auto names = ListDevicesByName("%", root.str());
    EXPECT_FALSE(names.ok());
}

}  // namespace
}  // namespace tarvel::platform
