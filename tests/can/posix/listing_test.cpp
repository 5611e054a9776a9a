// The CAN port listings over a sysfs tree of our own: only the number of
// matching adapters matters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "can/log_capture.h"
#include "driver/cxcan/binding.h"
#include "driver/pcan/binding.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;
using Ports = std::map<std::string, std::string>;

// Every test starts with an empty devices directory and describes adapters by writing product
// files into it. The tests pass root to ListCOMsIn, so what is plugged into the machine does not
// count.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's tree.
        // Removing the path first clears what an aborted run with the same id left behind.
        root = fs::temp_directory_path() / ("tarvel-can-sysfs-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bus" / "usb" / "devices");
    }
    void TearDown() override { fs::remove_all(root); }

    void device(const std::string& dir, const std::string& product) {
        const fs::path d = root / "bus" / "usb" / "devices" / dir;
        fs::create_directories(d);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a listing reads the file.
        std::ofstream(d / "product") << product << "\n";
    }

    fs::path root;
};

TEST_F(FakeSysfs, PcanNamesOneChannelPerAdapterWhateverItsName) {
    device("1-1", "PCAN-USB");
    device("1-2", "PCAN-USB FD");
    device("1-3", "USB Keyboard");
    device("2-1", "PCAN-USB Pro FD");
    auto ports = driver::pcan::ListCOMsIn(root.string());
    ASSERT_TRUE(ports.ok()) << ports.error().Message();
    // Three of the four products match. The names count matches from USB0 and do not follow the
    // directory, so 2-1 becomes USB2.
    EXPECT_EQ(*ports, (Ports{{"USB0", "USB0"}, {"USB1", "USB1"}, {"USB2", "USB2"}}));
}

TEST_F(FakeSysfs, NoAdapterIsAnEmptyListAndNoError) {
    device("1-3", "USB Keyboard");
    LogCapture logs;
    auto pcan = driver::pcan::ListCOMsIn(root.string());
    ASSERT_TRUE(pcan.ok());
    EXPECT_TRUE(pcan->empty());
    // Checked before the cxcan call, because that one does log a warning into the same capture.
    EXPECT_EQ(logs.Total(), 0u);
    auto cxcan = driver::cxcan::ListCOMsIn(root.string());
    ASSERT_TRUE(cxcan.ok());
    EXPECT_TRUE(cxcan->empty());
    auto warned = logs.WithMessage("no cxcan device found");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
}

TEST_F(FakeSysfs, CxcanOffersBothChannelsForAnyNumberOfAdapters) {
    // The tree is kept between passes: the first lists 3-1 alone, the second 3-1 and 3-2, and the
    // result must not change.
    for (int adapters : {1, 2}) {
        device("3-" + std::to_string(adapters), "USBCAN-II");
        auto ports = driver::cxcan::ListCOMsIn(root.string());
        ASSERT_TRUE(ports.ok());
        EXPECT_EQ(*ports, (Ports{{"CAN1", "CAN1"}, {"CAN2", "CAN2"}})) << adapters;
    }
}

TEST_F(FakeSysfs, AnUnreadableListingIsReported) {
    // The devices directory is a file: the listing cannot be read.
    fs::remove_all(root / "bus" / "usb" / "devices");
    std::ofstream(root / "bus" / "usb" / "devices") << "not a directory";
    EXPECT_FALSE(driver::pcan::ListCOMsIn(root.string()).ok());
    EXPECT_FALSE(driver::cxcan::ListCOMsIn(root.string()).ok());
}

}  // namespace
}  // namespace tarvel::testing
